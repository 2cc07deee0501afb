#include "base/tmemorycounter.h"

#include <cstdint>
#include <unordered_map>

TMemoryCounter::TMemoryCounter(const std::string& className)
    : _counter(TMemoryProfiler::GetInstance()->getCounter(className))
{
    _counter->increment();
}

namespace {
// Per thread, so the look-up takes no lock; a literal's address names it
// for the whole run (two copies of one literal find the same counter).
__attribute__((noinline)) TMemoryProfiler::Counter* knownCounter(const char* className)
{
    thread_local std::unordered_map<const char*, TMemoryProfiler::Counter*> known;
    TMemoryProfiler::Counter*& counter = known[className];
    if (!counter)
        counter = TMemoryProfiler::GetInstance()->getCounter(className);
    return counter;
}

// The few classes a thread counts most, in front of the table above: one
// slot per address, chosen by its hash, holds the last name seen there.
struct RecentCounter
{
    const char* className;
    TMemoryProfiler::Counter* counter;
};
const int kRecentBits = 6;
thread_local RecentCounter t_recent[1 << kRecentBits];
}

TMemoryCounter::TMemoryCounter(const char* className)
{
    const uint64_t address = reinterpret_cast<uintptr_t>(className);
    RecentCounter& slot = t_recent[(address * 0x9E3779B97F4A7C15ull) >> (64 - kRecentBits)];
    if (slot.className != className)
        slot = {className, knownCounter(className)};
    _counter = slot.counter;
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
