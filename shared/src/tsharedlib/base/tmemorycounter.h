#pragma once
#include "base/tmemoryprofiler.h"

#include <string>

// The member a counted class holds: counts its instance up while it lives.
// A copy is a new instance and counts again.
class TMemoryCounter
{
public:
    explicit TMemoryCounter(const std::string& className);
    // className: a string literal. Its address finds the counter again
    // without building the name and looking it up under the profiler's lock.
    explicit TMemoryCounter(const char* className);
    TMemoryCounter(const TMemoryCounter& other);
    TMemoryCounter& operator=(const TMemoryCounter& other);
    ~TMemoryCounter();

private:
    TMemoryProfiler::Counter* _counter;  // lives as long as the process
};
