#include "base/tmemorycounter.h"

#include <unordered_map>

TMemoryCounter::TMemoryCounter(const std::string& className)
    : _counter(TMemoryProfiler::GetInstance()->getCounter(className))
{
    _counter->increment();
}

TMemoryCounter::TMemoryCounter(const char* className)
{
    // Per thread, so the look-up takes no lock; a literal's address names it
    // for the whole run (two copies of one literal find the same counter).
    thread_local std::unordered_map<const char*, TMemoryProfiler::Counter*> known;
    TMemoryProfiler::Counter*& counter = known[className];
    if (!counter)
        counter = TMemoryProfiler::GetInstance()->getCounter(className);
    _counter = counter;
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
