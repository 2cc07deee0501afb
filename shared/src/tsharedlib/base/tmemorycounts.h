#pragma once
#include "base/tmemoryprofiler.h"

#include <atomic>
#include <cstddef>
#include <cstdint>

// Where the memory profiler's counts live. Each thread counts in cells of its
// own, so that making and dropping a counted object on one thread touches no
// memory that other threads write; a count is read by adding up the cells of
// every thread and what ended threads left behind. The counters and this
// store live until the process ends: a counted object may go after every
// static object, the profiler among them.
class TMemoryCounts
{
public:
    // Written by its own thread only, read by any.
    struct Cell
    {
        std::atomic<int> current{0};
        std::atomic<int> total{0};
    };

    // A new counter with the next index.
    static TMemoryProfiler::Counter* newCounter();
    // The calling thread's cell for the counter at index; null once the
    // thread's cells have ended, or past the cells a thread has room for.
    static Cell* cellOfThisThread(size_t index);
    // The same for counter (whose index it is), from the cells the thread
    // used last: one slot per counter address, chosen by its hash, and the
    // look-up above only when the slot holds another counter.
    static Cell* cachedCellOfThisThread(const TMemoryProfiler::Counter* counter, size_t index)
    {
        CachedCell& slot = cacheOfThisThread()[(reinterpret_cast<uintptr_t>(counter) * 0x9E3779B97F4A7C15ull) >>
                                               (64 - kCacheBits)];
        return slot.counter == counter ? slot.cell : cacheCell(slot, counter, index);
    }
    // Adds every thread's counts for the counter at index, ended ones included.
    static void addUp(size_t index, int& current, int& total);

private:
    struct CachedCell
    {
        const TMemoryProfiler::Counter* counter;
        Cell* cell;
    };
    static const int kCacheBits = 6;
    // Plain and constant-initialised: no first-use check, and still there
    // (emptied) while the thread's cells end.
    static CachedCell* cacheOfThisThread()
    {
        static thread_local CachedCell cache[1 << kCacheBits];
        return cache;
    }
    static Cell* cacheCell(CachedCell& slot, const TMemoryProfiler::Counter* counter, size_t index);
    friend class ThreadCellsOwner;
};
