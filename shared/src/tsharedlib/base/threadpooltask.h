#pragma once
#include "base/threadpoolcallbackinterface.h"
#include "base/tmemorycounter.h"
#include "log/tsmutex.h"

#include <apr_time.h>

#include <memory>

class ThreadPoolQueuedTask;

// One unit of work for a ThreadPool: a callback, a priority (0-255, 255 is
// urgent) and, for a timed task, the time at which it is due.
class ThreadPoolTask
{
public:
    // Keeps the tasks it is attached to from running more than once between
    // them: the first to run moves the state from NotStarted to Running.
    class SingleExecutionController
    {
    public:
        enum State { NotStarted = 0, Running = 1, Finished = 2 };

        SingleExecutionController();
        virtual ~SingleExecutionController() = default;

        int IsRunning();
        // Holds the posting back until this controller's task has finished
        // (posts it at once when it has), replacing one held back earlier.
        void Schedule(const std::shared_ptr<ThreadPoolQueuedTask>& posting);

    private:
        friend class ThreadPoolTask;
        // Moves NotStarted to Running; false when another task got there first.
        bool tryBegin();
        void finish();

        std::shared_ptr<TSMutex> _mutex;
        int _state = NotStarted;
        std::shared_ptr<ThreadPoolQueuedTask> _heldBack;
    };
    using ControllerPtr = std::shared_ptr<SingleExecutionController>;
    using CallbackPtr = std::shared_ptr<ThreadPoolCallbackInterface>;

    // A task to run now.
    ThreadPoolTask(int priority, const CallbackPtr& callback, void* arg);
    // A task due at time (APR time), priority 127.
    ThreadPoolTask(const CallbackPtr& callback, apr_time_t time, void* arg);
    ThreadPoolTask(int priority, apr_time_t time, const CallbackPtr& callback, void* arg);
    virtual ~ThreadPoolTask() = default;
    ThreadPoolTask(const ThreadPoolTask&) = default;
    ThreadPoolTask& operator=(const ThreadPoolTask&) = default;
    // Moves through the queue leave the shared counts alone.
    ThreadPoolTask(ThreadPoolTask&&) = default;
    ThreadPoolTask& operator=(ThreadPoolTask&&) = default;

    void SetSingleExecutionController(const ControllerPtr& controller) { _controller = controller; }
    // Runs the callback, at most once per task object and once per controller.
    void RunTask();

    int priority() const { return _priority; }
    apr_time_t scheduledTime() const { return _time; }
    bool isTimed() const { return _timed; }
    ThreadPoolCallbackInterface* callback() const { return _callback.get(); }
    void* arg() const { return _arg; }

private:
    TMemoryCounter _counter;
    ControllerPtr _controller;
    apr_time_t _time;
    bool _timed;
    CallbackPtr _callback;
    void* _arg;
    bool _ran = false;
    int _priority;
};

// A posting held back by a controller: adds its task to the process-wide pool.
class ThreadPoolQueuedTask
{
public:
    explicit ThreadPoolQueuedTask(const ThreadPoolTask& task) : _task(task) {}
    virtual ~ThreadPoolQueuedTask() = default;
    void Post();

private:
    ThreadPoolTask _task;
};
