#pragma once

// What the processor the program runs on offers beyond the instructions it
// was built for, asked once: the paths written for it are chosen at run time.
class TCpuFeatures
{
public:
    static bool hasAvx2();
};
