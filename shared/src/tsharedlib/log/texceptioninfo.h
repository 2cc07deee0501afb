#pragma once

// What a fatal-exception filter knows of the failure it caught: the signal
// number (0 for an uncaught C++ exception) and a short description.
struct TExceptionInfo
{
    int signal = 0;
    const char* what = "";
};
