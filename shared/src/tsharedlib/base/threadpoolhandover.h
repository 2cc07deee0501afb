#pragma once
#include "base/threadpooltask.h"

#include <cstdint>
#include <vector>

class ThreadPool;

// Lets a pool task that would otherwise hand its results to other workers
// run them itself: while it lives on a worker of the pool, tasks due now
// that this worker adds are kept back. Pass then ends the keeping and names
// the task's follow-up; RunKept runs the kept tasks here, at once, in the
// pool's order, and then the follow-up goes to the pool as a following task,
// which this worker takes next without waking another. Should the kept
// tasks run past the hand-over time (TTimings::ThreadPoolHandoverAfter),
// even inside one of them, another worker takes the follow-up meanwhile
// (the pool holds it for this worker until then). With nothing kept, Pass
// queues the follow-up at once, as AddFollowingTask would have put it.
//
// So what a poll found starts without a hand-off and in the caches of the
// worker that read it, and the poll, which runs next on that worker, waits
// for it about that long at most. A poll that found much passes itself on
// alongside instead, so that reading goes on beside the routing.
class ThreadPoolHandover
{
public:
    explicit ThreadPoolHandover(ThreadPool& pool);
    // What is still kept back goes to the pool.
    ~ThreadPoolHandover();
    ThreadPoolHandover(const ThreadPoolHandover&) = delete;
    ThreadPoolHandover& operator=(const ThreadPoolHandover&) = delete;

    // Ends the keeping back; next follows the kept tasks. alongside: much
    // was found (the kept tasks will take a while and more waits): another
    // worker idle now takes next at once instead, while this one runs them.
    void Pass(ThreadPoolTask next, bool alongside = false);
    // The kept tasks, then next to the pool.
    void RunKept();

private:
    friend class ThreadPool;
    // The handover of the calling thread's running task, if any.
    static ThreadPoolHandover* Current(const ThreadPool* pool);
    void Keep(ThreadPoolTask task) { _kept.push_back(std::move(task)); }
    void Release();
    // next to the pool, when Pass left it to the kept tasks.
    void QueueNext(bool following);

    ThreadPool& _pool;
    bool _keeping = false;
    bool _runHere = false;
    // Whether _kept is the thread's room, given back at the end.
    bool _ownsRoom = false;
    std::vector<ThreadPoolTask> _kept;
    // The ticket of the follow-up held for this worker; 0 for none.
    uint64_t _held = 0;
};
