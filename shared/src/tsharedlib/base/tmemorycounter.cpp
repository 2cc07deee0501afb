#include "base/tmemorycounter.h"

TMemoryCounter::TMemoryCounter(const std::string& className)
    : _counter(TMemoryProfiler::GetInstance()->getCounter(className))
{
    _counter->increment();
}

TMemoryCounter::TMemoryCounter(const TMemoryCounter& other) : _counter(other._counter)
{
    _counter->increment();
}

TMemoryCounter& TMemoryCounter::operator=(const TMemoryCounter& other)
{
    if (_counter != other._counter) {
        other._counter->increment();
        _counter->decrement();
        _counter = other._counter;
    }
    return *this;
}

TMemoryCounter::~TMemoryCounter()
{
    _counter->decrement();
}
