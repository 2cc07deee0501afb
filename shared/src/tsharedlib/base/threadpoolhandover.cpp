#include "base/threadpoolhandover.h"

#include "base/tfatalexceptionfilter.h"
#include "base/threadpool.h"
#include "base/ttimings.h"

#include <algorithm>

namespace {
thread_local ThreadPoolHandover* tHandover = nullptr;
// The room of the kept tasks, handed from one keeping handover of the
// thread to the next: one poll after the other keeps without allocating.
thread_local std::vector<ThreadPoolTask> tKeptRoom;
}

ThreadPoolHandover::ThreadPoolHandover(ThreadPool& pool) : _pool(pool)
{
    // Only a task of this pool has a worker to pass on; a nested one
    // leaves the keeping to the outer.
    if (_pool.isRunningTaskOnThisThread() && !tHandover) {
        _keeping = true;
        _ownsRoom = true;
        tHandover = this;
        _kept.swap(tKeptRoom);
    }
}

ThreadPoolHandover::~ThreadPoolHandover()
{
    if (_keeping)
        tHandover = nullptr;
    Release();
    QueueNext(false);
    if (_ownsRoom) {
        _kept.clear();
        tKeptRoom.swap(_kept);
    }
}

ThreadPoolHandover* ThreadPoolHandover::Current(const ThreadPool* pool)
{
    return tHandover && &tHandover->_pool == pool ? tHandover : nullptr;
}

void ThreadPoolHandover::Pass(ThreadPoolTask next, bool alongside)
{
    if (_keeping) {
        tHandover = nullptr;
        _keeping = false;
    }
    if (!_kept.empty() && alongside && _pool.addAlongside(next)) {
        _runHere = true;
        return;
    }
    if (!_kept.empty() && _pool.isRunningTaskOnThisThread()) {
        _runHere = true;
        // Held for this worker, which takes it back after the kept tasks;
        // past the hand-over time the pool's workers take it.
        _held = _pool.holdForPasser(std::move(next),
                                    apr_time_now() + TTimings::get(TTimings::ThreadPoolHandoverAfter));
        return;
    }
    Release();
    _pool.AddFollowingTask(std::move(next));
}

void ThreadPoolHandover::QueueNext(bool following)
{
    if (!_held)
        return;
    const uint64_t held = _held;
    _held = 0;
    if (following)
        _pool.takeBackHeld(held);
    else
        _pool.releaseHeld(held);
}

void ThreadPoolHandover::RunKept()
{
    if (!_runHere)
        return;
    _runHere = false;
    // Nothing is kept any more (Pass ended the keeping): the tasks run from
    // the list, which they cannot change.
    // The pool's order: higher priority first, else as added. The kept
    // tasks are few, mostly one: sorted in place, without the buffer a
    // stable sort takes.
    for (size_t i = 1; i < _kept.size(); ++i)
        for (size_t j = i; j > 0 && _kept[j].priority() > _kept[j - 1].priority(); --j)
            std::swap(_kept[j], _kept[j - 1]);
    const apr_time_t handOver =
        _kept.size() > 1 ? apr_time_now() + TTimings::get(TTimings::ThreadPoolHandoverAfter) : 0;
    for (size_t i = 0; i < _kept.size(); ++i) {
        // Long at it: another worker takes the follow-up meanwhile, should
        // the watching one not have already.
        if (i > 0 && _held && apr_time_now() > handOver)
            QueueNext(false);
        try {
            _kept[i].RunTask();
        } catch (...) {
            TFatalExceptionFilter::reportCurrentException();
        }
    }
    _kept.clear();
    QueueNext(true);
}

void ThreadPoolHandover::Release()
{
    _runHere = false;
    // Nothing is kept any more: the pool takes them as it would have.
    for (ThreadPoolTask& task : _kept)
        _pool.AddTask(std::move(task));
    _kept.clear();
}
