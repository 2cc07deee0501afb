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
#include <utility>
#include <vector>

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
    // The follow-up of a task that runs work it found (ThreadPoolHandover):
    // held for its passer, which takes it back once done; past due, a
    // worker of the pool takes it as any other task, an idle one watching
    // for it meanwhile. Its ticket; 0 when the pool is stopped (dropped).
    uint64_t holdForPasser(ThreadPoolTask task, apr_time_t due);
    // The held task to run next on the calling worker, as AddFollowingTask
    // puts it; false when it was due and is queued or taken already.
    bool takeBackHeld(uint64_t ticket);
    // The held task queued now, for any worker; false as above.
    bool releaseHeld(uint64_t ticket);
    // The follow-up of a task that goes on with much work it found, for
    // another worker at once: the watching one when there is one, else one
    // woken for it. False, task left as it was, when no worker is idle (or
    // the pool is stopped or paused).
    bool addAlongside(ThreadPoolTask& task);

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
    // Queues the held tasks past due, and whether there were any.
    bool promoteHeldTasks(apr_time_t now);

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
    // While tasks are held for their passers, one idle worker looks at them
    // every watch step (see waitForWork).
    bool _watching = false;
    apr_time_t _lastHold = 0;
    uint64_t _sequence = 0;
    std::set<Entry, DueOrder> _due;
    std::set<Entry, LaterOrder> _later;
    // Follow-ups held for their passers: due time, then the entry.
    std::vector<std::pair<apr_time_t, Entry>> _held;
    std::list<std::unique_ptr<ThreadPoolThread>> _workers;
};
