#pragma once
#include "base/memorypool.h"
#include "base/threadpoolcallbackinterface.h"
#include "log/tloggerptr.h"
#include "log/tsmutex.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <string>

class ThreadPool;

// Counts live and created instances per class name and, once started and
// scheduled, logs all counts at a fixed interval on a thread pool.
class TMemoryProfiler : public ThreadPoolCallbackInterface,
                        public std::enable_shared_from_this<TMemoryProfiler>
{
public:
    // One class name's counts. Made by TMemoryCounts and never destroyed.
    class Counter
    {
    public:
        explicit Counter(size_t index) : _index(index) {}
        Counter(const Counter&) = delete;
        Counter& operator=(const Counter&) = delete;
        void increment();
        void decrement();
        int current() const;
        int total() const;

    private:
        // Counted objects come and go on every thread (every pool task is
        // one): each thread counts in its own cells (TMemoryCounts); these
        // take what a thread counts once its cells have ended.
        const size_t _index;
        std::atomic<int> _current{0};
        std::atomic<int> _total{0};
    };

    static std::shared_ptr<TMemoryProfiler> GetInstance();

    // Only the first call has an effect. interval in microseconds.
    void StartDump(int64_t interval, const std::shared_ptr<ThreadPool>& pool);
    void ScheduleDump();
    void StopDump();
    // Logs the counts at FATAL when forced, else at TRACE; nothing unless running.
    void Dump(bool forced);
    // The dump text itself: a title line and one line per class in name order.
    std::string countsText();

    // The class name's counter, made at its first use; it lives as long as
    // the process.
    Counter* getCounter(const std::string& className);

    void ThreadPoolCallback() override;

    TMemoryProfiler();

private:
    TLoggerPtr _logger;
    std::shared_ptr<MemoryPool> _pool;
    std::shared_ptr<TSMutex> _lock;
    std::shared_ptr<ThreadPool> _threadPool;
    int64_t _interval = 0;
    bool _started = false;
    bool _running = false;
    std::map<std::string, Counter*> _counters;  // under _lock
};
