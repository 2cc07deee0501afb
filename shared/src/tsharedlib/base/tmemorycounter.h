#pragma once
#include "base/tmemoryprofiler.h"

#include <memory>
#include <string>

// The member a counted class holds: counts its instance up while it lives.
// A copy is a new instance and counts again.
class TMemoryCounter
{
public:
    explicit TMemoryCounter(const std::string& className);
    TMemoryCounter(const TMemoryCounter& other);
    TMemoryCounter& operator=(const TMemoryCounter& other);
    ~TMemoryCounter();

private:
    std::shared_ptr<TMemoryProfiler::Counter> _counter;
};
