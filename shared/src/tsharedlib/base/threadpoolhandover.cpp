#include "base/threadpoolhandover.h"

#include "base/tfatalexceptionfilter.h"
#include "base/threadpool.h"

#include <algorithm>

namespace {
thread_local ThreadPoolHandover* tHandover = nullptr;
}

ThreadPoolHandover::ThreadPoolHandover(ThreadPool& pool) : _pool(pool)
{
    // Only a task of this pool has a worker to pass on; a nested one
    // leaves the keeping to the outer.
    if (_pool.isRunningTaskOnThisThread() && !tHandover) {
        _keeping = true;
        tHandover = this;
    }
}

ThreadPoolHandover::~ThreadPoolHandover()
{
    if (_keeping)
        tHandover = nullptr;
    Release();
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
    std::vector<ThreadPoolTask> kept;
    kept.swap(_kept);
    // The pool's order: higher priority first, else as added.
    std::stable_sort(kept.begin(), kept.end(), [](const ThreadPoolTask& a, const ThreadPoolTask& b) {
        return a.priority() > b.priority();
    });
    for (ThreadPoolTask& task : kept) {
        try {
            task.RunTask();
        } catch (...) {
            TFatalExceptionFilter::reportCurrentException();
        }
    }
}

void ThreadPoolHandover::Release()
{
    _runHere = false;
    std::vector<ThreadPoolTask> kept;
    kept.swap(_kept);
    for (ThreadPoolTask& task : kept)
        _pool.AddTask(std::move(task));
}
