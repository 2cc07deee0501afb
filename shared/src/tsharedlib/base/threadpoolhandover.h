#pragma once
#include "base/threadpooltask.h"

#include <vector>

class ThreadPool;

// Lets a pool task that would otherwise hand its results to other workers
// run them itself and pass its own follow-up on instead: while it lives on a
// worker of the pool, tasks due now that this worker adds are kept back.
// Pass then queues the follow-up; when tasks were kept back and another
// worker is idle, that worker is left the follow-up and RunKept runs the
// kept tasks here, at once, in the pool's order. The idle worker is woken
// for it unless one watches the queue already (just after earlier passes):
// then this worker, once done, most often takes the follow-up up itself.
// Otherwise everything goes to the pool as AddTask and AddFollowingTask
// would have put it.
//
// So a task that must stay free to come back (a poll) never runs what it
// found, yet what it found starts without waiting for a wake-up.
class ThreadPoolHandover
{
public:
    explicit ThreadPoolHandover(ThreadPool& pool);
    // What is still kept back goes to the pool.
    ~ThreadPoolHandover();
    ThreadPoolHandover(const ThreadPoolHandover&) = delete;
    ThreadPoolHandover& operator=(const ThreadPoolHandover&) = delete;

    // Ends the keeping back and queues next.
    void Pass(ThreadPoolTask next);
    // The kept tasks, when Pass left them to this worker.
    void RunKept();

private:
    friend class ThreadPool;
    // The handover of the calling thread's running task, if any.
    static ThreadPoolHandover* Current(const ThreadPool* pool);
    void Keep(ThreadPoolTask task) { _kept.push_back(std::move(task)); }
    void Release();

    ThreadPool& _pool;
    bool _keeping = false;
    bool _runHere = false;
    // Whether _kept is the thread's room, given back at the end.
    bool _ownsRoom = false;
    std::vector<ThreadPoolTask> _kept;
};
