#include "base/threadpoolthread.h"

#include "base/threadpool.h"
#include "base/tfatalexceptionfilter.h"
#include "base/ttimings.h"
#include "platform/tfatalsignalfilter.h"

#include <algorithm>
#include <system_error>

ThreadPoolThread::ThreadPoolThread(ThreadPool* pool)
    : _counter("ThreadPoolThread"), _pool(pool), _lastActivity(apr_time_now()), _finished(true)
{
}

ThreadPoolThread::~ThreadPoolThread()
{
    if (_thread.joinable())
        _thread.join();
}

bool ThreadPoolThread::start()
{
    try {
        _thread = std::thread(&ThreadPoolThread::loop, this);
        return true;
    } catch (const std::system_error&) {
        _alive = false;
        return false;
    }
}

bool ThreadPoolThread::shouldExit(bool forced)
{
    if (_stopRequested)
        return true;
    // A worker that has just run stays, whatever the counts: it does not ask.
    const bool recentlyActive =
        !forced && apr_time_now() - _lastActivity.load() <= TTimings::get(TTimings::ThreadPoolWorkerExpiry);
    if (recentlyActive)
        return false;
    int idle = 0, active = 0, minimum = 0;
    bool workDue = false;
    bool laterWaiting = false;
    _pool->counts(idle, active, minimum, workDue, laterWaiting);
    if (!forced) {
        // A worker never ends idle while a task waits for it: one started for
        // a task whose start took longer than the expiry would otherwise end
        // before taking it, and the next one likewise. The last worker stays
        // while a task waits for its time: it would only start its own
        // replacement on the way out, again and again.
        const int keep = laterWaiting ? std::max(minimum, 1) : minimum;
        if (_busy || workDue || idle + active <= keep)
            return false;
    }
    _stopRequested = true;
    _pool->countExit();
    return true;
}

void ThreadPoolThread::waitAndJoin()
{
    while (_alive.load())
        _finished.Wait(TTimings::get(TTimings::ThreadPoolStopWaitStep));
    if (_thread.joinable() && _thread.get_id() != std::this_thread::get_id())
        _thread.join();
}

void ThreadPoolThread::loop()
{
    TFatalSignalFilter::prepareThread();
    _lastActivity = apr_time_now();
    try {
        std::unique_lock<std::recursive_mutex> lock(_mutex);
        while (!shouldExit(false)) {
            _busy = true;
            lock.unlock();
            const bool ran = _pool->runDueTasks(_stopRequested);
            _busy = false;
            if (ran)
                _lastActivity = apr_time_now();
            else
                _pool->waitForWork(_wake, _stopRequested);
            lock.lock();
        }
    } catch (...) {
        TFatalExceptionFilter::reportCurrentException();
    }
    // An ending watcher leaves the watch to the next hold's wake-up.
    _pool->leaveWatch();
    // Busy, so that this worker's own clean-up pass leaves it alone.
    _busy = true;
    _pool->cleanup(false);
    _busy = false;
    std::shared_ptr<TWakeWord> sleeper;
    {
        std::lock_guard<std::recursive_mutex> guard(_pool->_lock);
        _pool->adjustWorkerCount(false);
        // A task added while this worker still counted as idle and awake
        // woke nobody: a sleeper takes it.
        if (!_pool->_paused && _pool->_due.size() > _pool->awakeIdle())
            sleeper = _pool->takeSleeper();
    }
    ThreadPool::wake(sleeper);
    _alive = false;
    _finished.Signal();
}
