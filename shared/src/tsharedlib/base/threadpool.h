#pragma once
#include "base/threadpoolduequeue.h"
#include "base/threadpooltask.h"
#include "base/threadpoolthread.h"
#include "base/twakeword.h"

#include <apr_time.h>

#include <atomic>
#include <cstdint>
#include <list>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

// Runs ThreadPoolTasks on workers that grow and shrink between a minimum and
// a maximum count. Tasks that are due come out by priority (highest first),
// then by scheduled time, then in the order they were added; tasks due later
// wait apart until their time has come. Idle workers look at the queue again
// at least once per idle wait and end after the worker expiry without work
// while the pool is above its minimum (both from TTimings). A task that
// needs a worker wakes the one that went to sleep last: its caches are the
// warmest, and the others, left asleep, end in time.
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
    // For a task of this pool that goes on with more of its work itself: the
    // task that would take the rest over, held in standby, so that no other
    // worker is woken for work the caller is about to do. Should the caller
    // still be at it after the hand-over time (TTimings), a worker of the
    // pool takes the task meanwhile, as any other. Its ticket; 0 when the
    // pool is stopped (dropped).
    uint64_t AddStandbyTask(ThreadPoolTask task);
    // Done in time: the standby task is dropped, and true; false when a
    // worker has it already.
    bool WithdrawStandbyTask(uint64_t ticket);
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
    // The workers asleep for work.
    int sleepingWorkers();

private:
    friend class ThreadPoolThread;
    friend class ThreadPoolHandover;
    // The pool lock, for the steps of adding and taking a task: tried a few
    // times, pausing a little longer each time (some microseconds in all),
    // before sleeping on it.
    std::unique_lock<std::recursive_mutex> lockQueue();
    bool isRunningTaskOnThisThread() const;
    // The follow-up of a task that runs work it found (ThreadPoolHandover):
    // held for its passer, which takes it back once done; past due, a
    // worker of the pool takes it as any other task, an idle one watching
    // for it meanwhile. Its ticket; 0 when the pool is stopped (dropped).
    uint64_t holdForPasser(ThreadPoolTask task, apr_time_t due);
    // The held task to run next on the calling worker, as AddFollowingTask
    // puts it; false when it was due and is queued or taken already.
    bool takeBackHeld(uint64_t ticket);
    // Under the pool lock: a task that is the calling worker's next (see
    // _followUps), or nothing.
    std::optional<ThreadPoolTask> takeFollowUp();
    // The held task queued now, for any worker; false as above.
    bool releaseHeld(uint64_t ticket);
    // The follow-up of a task that goes on with much work it found, for
    // another worker at once: the watching one when there is one, else one
    // woken for it. False, task left as it was, when no worker is idle (or
    // the pool is stopped or paused).
    bool addAlongside(ThreadPoolTask& task);

    using Entry = ThreadPoolDueQueue::Entry;
    struct LaterOrder {
        bool operator()(const Entry& a, const Entry& b) const;
    };

    // Under the pool lock.
    void adjustWorkerCount(bool urgent);
    // The held follow-up with this ticket, taken out.
    std::optional<Entry> takeHeld(uint64_t ticket);
    void addWorker();
    void promoteDueTasks(apr_time_t now);
    // Queues the held tasks past due, and whether there were any.
    bool promoteHeldTasks(apr_time_t now);

    // Worker side.
    // Runs due tasks until none is left (or stop is set); whether one ran.
    bool runDueTasks(const std::atomic<bool>& stop);
    // Sleeps on the worker's word unless a task is due (or stop is set).
    void waitForWork(const std::shared_ptr<TWakeWord>& word, const std::atomic<bool>& stop);
    // A worker on watch (see _watching) that ends or takes a task leaves it.
    void leaveWatch();
    // Under the pool lock: the sleeper that went to sleep last, taken off the
    // list, to be woken once the lock is let go; null when none sleeps.
    std::shared_ptr<TWakeWord> takeSleeper();
    // Under the pool lock: the idle workers not asleep, each of which looks
    // at the queue before it sleeps. As many tasks due as these wake nobody.
    size_t awakeIdle() const;
    static void wake(const std::shared_ptr<TWakeWord>& sleeper);
    void wakeOne();
    void wakeAll();
    void cleanup(bool forced);
    // The counts, whether a task is due for a worker to take, and whether
    // tasks wait for a later time.
    void counts(int& idle, int& active, int& minimum, bool& workDue, bool& laterWaiting);
    void countExit();

    // The pool lock: the queues, counts, flags and worker list. Adding and
    // taking a task take it through lockQueue().
    std::recursive_mutex _lock;
    // The words of the workers asleep for work, the last to sleep last; a
    // waker takes a word off under the lock and moves it on after, and the
    // shared word outlives a worker that ended meanwhile. Under _lock.
    std::vector<std::shared_ptr<TWakeWord>> _sleepers;
    std::recursive_mutex _cleanupLock;

    int _minThreads;
    int _maxThreads;
    bool _running = true;
    bool _paused = false;
    int _active = 0;
    int _idle = 0;
    apr_time_t _lastCleanup = 0;
    // While tasks were held for their passers of late, one idle worker is on
    // watch: it looks at them every watch step (see waitForWork) until it
    // takes a task or the watch period is over.
    bool _watching = false;
    apr_time_t _lastHold = 0;
    uint64_t _sequence = 0;
    ThreadPoolDueQueue _due;
    std::set<Entry, LaterOrder> _later;
    // Follow-ups held for their passers: due time, then the entry.
    std::vector<std::pair<apr_time_t, Entry>> _held;
    // Follow-ups that their passers took back, or that a task added as its
    // last step, with nothing else due: the passer's worker (its mark, see
    // threadpool.cpp) runs each next, and no other worker takes it meanwhile.
    std::vector<std::pair<const void*, Entry>> _followUps;
    std::list<std::unique_ptr<ThreadPoolThread>> _workers;
};
