/*
 * Runs one pool task's callback and lets a shared controller decide which of several tasks may run
 * and when a follow-up is posted. RunTask asks tryBegin first, calls the callback, then reports
 * through finish, which posts what Schedule left behind. The controller's state only moves
 * forward, from NotStarted over Running to Finished, under its mutex.
 */
#include "base/threadpooltask.h"

#include "base/threadpool.h"
#include "log/tassert.h"

#include <iostream>

namespace {
const TLoggerPtr& poolLogger()
{
    static const TLoggerPtr logger = getLogger("Zorbel.P2P.ThreadPool");
    return logger;
}
}

ThreadPoolTask::SingleExecutionController::SingleExecutionController()
    : _mutex(std::make_shared<TSMutex>("SingleExecutionControllerMutex"))
{
}

int ThreadPoolTask::SingleExecutionController::IsRunning()
{
    TSMutex::ScopedLock guard(_mutex);
    return _state;
}

bool ThreadPoolTask::SingleExecutionController::tryBegin()
{
    TSMutex::ScopedLock guard(_mutex);
    // Refuses on Finished as well as Running, so a task that comes late is dropped, not run again.
    if (_state != NotStarted)
        return false;
    _state = Running;
    return true;
}

void ThreadPoolTask::SingleExecutionController::finish()
{
    std::shared_ptr<ThreadPoolQueuedTask> posting;
    {
        TSMutex::ScopedLock guard(_mutex);
        _state = Finished;
        // Taken out under the mutex but posted after its release, so the pool is not entered with
        // this mutex held.
        posting.swap(_heldBack);
    }
    if (posting)
        posting->Post();
}

void ThreadPoolTask::SingleExecutionController::Schedule(const std::shared_ptr<ThreadPoolQueuedTask>& posting)
{
    {
        TSMutex::ScopedLock guard(_mutex);
        _heldBack = posting;
        // State and posting change under one mutex, so one side posts: finish when Schedule came
        // first, Schedule when finish did.
        if (_state != Finished)
            return;
        // The task has finished already: post now.
        _heldBack.reset();
    }
    if (posting)
        posting->Post();
}

ThreadPoolTask::ThreadPoolTask(int priority, const CallbackPtr& callback, void* arg)
    : _counter("ThreadPoolTask"), _time(apr_time_now()), _timed(false), _callback(callback), _arg(arg),
      _priority(priority)
{
    TASSERT(poolLogger(), callback.get()!=0);
}

ThreadPoolTask::ThreadPoolTask(const CallbackPtr& callback, apr_time_t time, void* arg)
    : ThreadPoolTask(127, time, callback, arg)
{
}

ThreadPoolTask::ThreadPoolTask(int priority, apr_time_t time, const CallbackPtr& callback, void* arg)
    : _counter("ThreadPoolTask"), _time(time), _timed(true), _callback(callback), _arg(arg), _priority(priority)
{
    TASSERT(poolLogger(), callback.get()!=0);
}

void ThreadPoolTask::RunTask()
{
    // The flag belongs to this object: a copy made before the run still has false, and only a
    // common controller stops it.
    if (_ran) {
        std::cout << "--------- RunTask ran Twice ------------" << std::endl;
        return;
    }
    _ran = true;
    if (_controller && !_controller->tryBegin())
        return;
    _callback->ThreadPoolCallback();
    if (_controller)
        _controller->finish();
}

void ThreadPoolQueuedTask::Post()
{
    ThreadPool::GetInstance()->AddTask(_task);
}
