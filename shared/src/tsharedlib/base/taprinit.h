#pragma once

// Initialises APR once per process; every owner of an APR pool calls it first.
class TAprInit
{
public:
    static void ensure();
};
