#pragma once
#include "base/threadpooltask.h"
#include "base/threadpoolthread.h"
#include "base/twakeword.h"

#include <apr_time.h>

#include <atomic>
#include <cstdint>
#include <list>
#include <memory>
#include <mutex>
#include <set>
#include <string>

// Runs ThreadPoolTasks on workers that grow and shrink between a minimum and
// a maximum count. Tasks that are due come out by priority (highest first),
// then by scheduled time, then in the order they were added; tasks due later
// wait apart until their time has come. Idle workers look at the queue again
// at least once per idle wait and end after the worker expiry without work
// while the pool is above its minimum (both from TTimings).
class ThreadPool
{
public:
    using QueuedTask = ThreadPoolQueuedTask;

    ThreadPool(int minThreads, int maxThreads);
    ~ThreadPool();
    ThreadPool(const ThreadPool&) = delete;
    ThreadPool& operator=(const ThreadPool&) = delete;

    // The process-wide pool (0 to 10 workers), created once and never
    // destroyed; stopped at exit.
    static std::shared_ptr<ThreadPool> GetInstance();

    // Queues a copy; dropped silently once the pool is stopped.
    void AddTask(ThreadPoolTask task);
    // As AddTask, but called by a task of this pool as its last step: when
    // the task is due and no other is, the calling worker takes it up itself
    // once its own task returns, and no other worker is woken.
    void AddFollowingTask(ThreadPoolTask task);
    void RemoveTasks(const ThreadPoolCallbackInterface* callback);
    void ClearQueue();
    void SetPaused(bool paused);
    // Stops for good: queued tasks are dropped, running ones finish, every
    // worker ends and is joined. Not from a task of this pool.
    void Stop();
    void DumpStatistics();
    std::string statisticsText();

    int GetMaxThreads();
    void SetMaxThreads(int maxThreads);
    size_t queueLength();
    int workerCount();

private:
    friend class ThreadPoolThread;
    friend class ThreadPoolHandover;
    bool isRunningTaskOnThisThread() const;
    // Moves task into the queue for a worker that is idle now: the watching
    // worker, when there is one, takes it within its step unless the caller,
    // done with its own task, comes first; else an idle worker is woken.
    // False, task left as it was, when none is idle (or the pool is stopped
    // or paused).
    bool addForIdleWorker(ThreadPoolTask& task);

    struct Entry {
        ThreadPoolTask task;
        uint64_t sequence;
    };
    struct DueOrder {
        bool operator()(const Entry& a, const Entry& b) const;
    };
    struct LaterOrder {
        bool operator()(const Entry& a, const Entry& b) const;
    };

    // Under the pool lock.
    void adjustWorkerCount(bool urgent);
    void addWorker();
    void promoteDueTasks(apr_time_t now);

    // Worker side.
    uint32_t wakeGeneration();
    // Runs due tasks until none is left (or stop is set); whether one ran.
    bool runDueTasks(const std::atomic<bool>& stop);
    void waitForWork(uint32_t generation);
    void wakeOne();
    void wakeAll();
    void cleanup(bool forced);
    // The counts, whether a task is due for a worker to take, and whether
    // tasks wait for a later time.
    void counts(int& idle, int& active, int& minimum, bool& workDue, bool& laterWaiting);
    void countExit();

    std::recursive_mutex _lock;
    // Moved on by every wake; a worker sleeps only while it is unchanged.
    TWakeWord _wakeWord;
    std::recursive_mutex _cleanupLock;

    int _minThreads;
    int _maxThreads;
    bool _running = true;
    bool _paused = false;
    int _active = 0;
    int _idle = 0;
    apr_time_t _lastCleanup = 0;
    // An idle worker looks at the queue every watch step (see waitForWork).
    bool _watching = false;
    apr_time_t _lastHandover = 0;
    uint64_t _sequence = 0;
    std::set<Entry, DueOrder> _due;
    std::set<Entry, LaterOrder> _later;
    std::list<std::unique_ptr<ThreadPoolThread>> _workers;
};
