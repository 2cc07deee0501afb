/*
 * Turns class names into counters, counts instances with them and logs the sums from a thread
 * pool. Counting takes no lock once the calling thread has its cell; the parts held by the threads
 * are added up only when a count is read. Dumping needs StartDump first, which stores the pool and
 * the interval, then ScheduleDump, which queues the first task. Each callback logs and queues the
 * next one until StopDump clears _running.
 */
#include "base/tmemoryprofiler.h"

#include "base/threadpool.h"
#include "base/threadpooltask.h"
#include "base/tmemorycounts.h"
#include "log/p2plog.h"

#include <apr_time.h>

#include <mutex>
#include <sstream>

namespace {
// Only the cell's own thread writes it: no locked instruction is needed.
void add(std::atomic<int>& count, int amount)
{
    count.store(count.load(std::memory_order_relaxed) + amount, std::memory_order_relaxed);
}
}

void TMemoryProfiler::Counter::increment()
{
    if (TMemoryCounts::Cell* cell = TMemoryCounts::cachedCellOfThisThread(this, _index)) {
        add(cell->current, 1);
        add(cell->total, 1);
        return;
    }
    // No cell: the thread's cells have ended, or the index is 4096 or more (64 blocks of 64).
    // Several threads can land here, so this takes a real atomic add.
    _current.fetch_add(1, std::memory_order_relaxed);
    _total.fetch_add(1, std::memory_order_relaxed);
}

void TMemoryProfiler::Counter::decrement()
{
    if (TMemoryCounts::Cell* cell = TMemoryCounts::cachedCellOfThisThread(this, _index)) {
        // May take this cell below zero: an object made on one thread and dropped on another
        // leaves 1 in the first cell and -1 in the second, which add up to 0.
        add(cell->current, -1);
        return;
    }
    _current.fetch_sub(1, std::memory_order_relaxed);
}

int TMemoryProfiler::Counter::current() const
{
    int current = _current.load(std::memory_order_relaxed);
    int total = 0;
    TMemoryCounts::addUp(_index, current, total);
    return current;
}

int TMemoryProfiler::Counter::total() const
{
    int current = 0;
    int total = _total.load(std::memory_order_relaxed);
    TMemoryCounts::addUp(_index, current, total);
    return total;
}

TMemoryProfiler::TMemoryProfiler()
    : _logger(getLogger("Zorbel.P2P.MemoryProfiler")),
      _pool(std::make_shared<MemoryPool>()),
      _lock(std::make_shared<TSMutex>("TMemoryProfilerMutex", _pool))
{
}

std::shared_ptr<TMemoryProfiler> TMemoryProfiler::GetInstance()
{
    // Counted objects are made on any thread; create the profiler once.
    static std::shared_ptr<TMemoryProfiler> instance = std::make_shared<TMemoryProfiler>();
    return instance;
}

void TMemoryProfiler::StartDump(int64_t interval, const std::shared_ptr<ThreadPool>& pool)
{
    TSMutex::ScopedLock guard(_lock);
    if (_started)
        return;
    _interval = interval;
    _threadPool = pool;
    _started = true;
}

void TMemoryProfiler::ScheduleDump()
{
    std::shared_ptr<ThreadPool> pool;
    {
        TSMutex::ScopedLock guard(_lock);
        if (!_started || _running)
            return;
        _running = true;
        pool = _threadPool;
    }
    // Outside the lock: a pool task is itself counted, and finding its counter can lead back to
    // getCounter, which takes _lock.
    if (pool)
        pool->AddTask(ThreadPoolTask(127, shared_from_this(), nullptr));
}

void TMemoryProfiler::StopDump()
{
    std::shared_ptr<ThreadPool> pool;
    {
        TSMutex::ScopedLock guard(_lock);
        if (!_started)
            return;
        _running = false;
        pool = _threadPool;
    }
    if (pool)
        pool->RemoveTasks(this);
}

std::string TMemoryProfiler::countsText()
{
    TSMutex::ScopedLock guard(_lock);
    std::ostringstream text;
    text << "Memory Profiler Counts\n";
    for (const auto& entry : _counters)
        text << entry.first << " current " << entry.second->current() << " total "
             << entry.second->total() << "\n";
    return text.str();
}

void TMemoryProfiler::Dump(bool forced)
{
    {
        TSMutex::ScopedLock guard(_lock);
        if (!_running)
            return;
    }
    P2PLog(_logger, forced ? 5 : 0, "%s", countsText().c_str());
}

TMemoryProfiler::Counter* TMemoryProfiler::getCounter(const std::string& className)
{
    TSMutex::ScopedLock guard(_lock);
    // A new name gets a null entry, filled while _lock is still held, so two threads can't make
    // two counters for one name.
    Counter*& counter = _counters[className];
    if (!counter)
        counter = TMemoryCounts::newCounter();
    return counter;
}

void TMemoryProfiler::ThreadPoolCallback()
{
    std::shared_ptr<ThreadPool> pool;
    int64_t interval = 0;
    {
        TSMutex::ScopedLock guard(_lock);
        if (!_running)
            return;
        pool = _threadPool;
        interval = _interval;
    }
    Dump(false);
    // Both values are in microseconds: an interval of 60000000 puts the next dump a minute after
    // this one was logged.
    if (pool)
        pool->AddTask(ThreadPoolTask(shared_from_this(), apr_time_now() + interval, nullptr));
}
