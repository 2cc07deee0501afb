#include "base/threadpoolhandover.h"

#include "base/tfatalexceptionfilter.h"
#include "base/threadpool.h"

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
    if (_ownsRoom) {
        _kept.clear();
        tKeptRoom.swap(_kept);
    }
}

ThreadPoolHandover* ThreadPoolHandover::Current(const ThreadPool* pool)
{
    return tHandover && &tHandover->_pool == pool ? tHandover : nullptr;
}

void ThreadPoolHandover::Pass(ThreadPoolTask next)
{
    if (_keeping) {
        tHandover = nullptr;
        _keeping = false;
    }
    if (!_kept.empty() && _pool.addForIdleWorker(next)) {
        _runHere = true;
        return;
    }
    Release();
    _pool.AddFollowingTask(std::move(next));
}

void ThreadPoolHandover::RunKept()
{
    if (!_runHere)
        return;
    _runHere = false;
    // Nothing is kept any more (Pass ended the keeping): the tasks run from
    // the list, which they cannot change.
    // The pool's order: higher priority first, else as added.
    std::stable_sort(_kept.begin(), _kept.end(), [](const ThreadPoolTask& a, const ThreadPoolTask& b) {
        return a.priority() > b.priority();
    });
    for (ThreadPoolTask& task : _kept) {
        try {
            task.RunTask();
        } catch (...) {
            TFatalExceptionFilter::reportCurrentException();
        }
    }
    _kept.clear();
}

void ThreadPoolHandover::Release()
{
    _runHere = false;
    // Nothing is kept any more: the pool takes them as it would have.
    for (ThreadPoolTask& task : _kept)
        _pool.AddTask(std::move(task));
    _kept.clear();
}
