#include "base/threadpool.h"

#include "base/tfatalexceptionfilter.h"
#include "base/threadpoolhandover.h"
#include "base/ttimings.h"
#include "log/p2plog.h"
#include "log/tassert.h"

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <iostream>
#include <optional>
#include <sstream>
#include <vector>

namespace {
// The pool whose task this thread is running, if any.
thread_local const ThreadPool* tRunningPool = nullptr;

const TLoggerPtr& poolLogger()
{
    static const TLoggerPtr logger = getLogger("Zorbel.P2P.ThreadPool");
    return logger;
}
}

bool ThreadPool::DueOrder::operator()(const Entry& a, const Entry& b) const
{
    if (a.task.priority() != b.task.priority())
        return a.task.priority() > b.task.priority();
    if (a.task.scheduledTime() != b.task.scheduledTime())
        return a.task.scheduledTime() < b.task.scheduledTime();
    return a.sequence < b.sequence;
}

bool ThreadPool::LaterOrder::operator()(const Entry& a, const Entry& b) const
{
    if (a.task.scheduledTime() != b.task.scheduledTime())
        return a.task.scheduledTime() < b.task.scheduledTime();
    if (a.task.priority() != b.task.priority())
        return a.task.priority() > b.task.priority();
    return a.sequence < b.sequence;
}

ThreadPool::ThreadPool(int minThreads, int maxThreads) : _minThreads(minThreads), _maxThreads(maxThreads)
{
    std::lock_guard<std::recursive_mutex> guard(_lock);
    for (int i = 0; i < _minThreads; ++i)
        addWorker();
}

ThreadPool::~ThreadPool()
{
    Stop();
}

std::shared_ptr<ThreadPool> ThreadPool::GetInstance()
{
    // Never destroyed, but stopped at exit: no worker runs on, unjoined,
    // into the destruction of the objects its tasks use.
    static std::shared_ptr<ThreadPool>* instance = [] {
        auto* pool = new std::shared_ptr<ThreadPool>(new ThreadPool(0, 10));
        std::atexit([] { ThreadPool::GetInstance()->Stop(); });
        return pool;
    }();
    return *instance;
}

void ThreadPool::AddTask(ThreadPoolTask task)
{
    if (ThreadPoolHandover* handover = ThreadPoolHandover::Current(this)) {
        if (!(task.isTimed() && task.scheduledTime() > apr_time_now())) {
            handover->Keep(std::move(task));
            return;
        }
    }
    {
        std::lock_guard<std::recursive_mutex> guard(_lock);
        if (!_running)
            return;
        const bool urgent = task.priority() == 255;
        const bool later = task.isTimed() && task.scheduledTime() > apr_time_now();
        Entry entry{std::move(task), _sequence++};
        if (later)
            _later.insert(std::move(entry));
        else
            _due.insert(std::move(entry));
        adjustWorkerCount(urgent);
    }
    wakeOne();
}

bool ThreadPool::isRunningTaskOnThisThread() const
{
    return tRunningPool == this;
}

uint64_t ThreadPool::holdForPasser(ThreadPoolTask task, apr_time_t due)
{
    bool wake = false;
    uint64_t ticket = 0;
    {
        std::lock_guard<std::recursive_mutex> guard(_lock);
        if (!_running)
            return 0;
        ticket = _sequence++;
        _held.emplace_back(due, Entry{std::move(task), ticket});
        _lastHold = apr_time_now();
        // Asleep for long, nobody watches yet: one worker wakes to watch.
        // Once it does, the following holds need no wake-up.
        wake = !_watching && _idle > 0;
    }
    if (wake)
        wakeOne();
    return ticket;
}

bool ThreadPool::takeBackHeld(uint64_t ticket)
{
    std::lock_guard<std::recursive_mutex> guard(_lock);
    for (auto it = _held.begin(); it != _held.end(); ++it) {
        if (it->second.sequence != ticket)
            continue;
        Entry entry = std::move(it->second);
        _held.erase(it);
        if (!_running)
            return false;
        // This worker takes it next when nothing else is due, as a
        // following task; otherwise a worker is woken for it.
        const bool alone = _due.empty() && !_paused;
        _due.insert(std::move(entry));
        if (!alone)
            wakeOne();
        return true;
    }
    return false;
}

bool ThreadPool::addAlongside(ThreadPoolTask& task)
{
    bool watched;
    {
        std::lock_guard<std::recursive_mutex> guard(_lock);
        if (!_running || _paused || _idle == 0)
            return false;
        _due.insert(Entry{std::move(task), _sequence++});
        _lastHold = apr_time_now();
        watched = _watching;
    }
    // A wake-up costs more than most of what the caller has still to run.
    if (!watched)
        wakeOne();
    return true;
}

bool ThreadPool::releaseHeld(uint64_t ticket)
{
    {
        std::lock_guard<std::recursive_mutex> guard(_lock);
        const auto held = std::find_if(_held.begin(), _held.end(),
                                       [ticket](const auto& entry) { return entry.second.sequence == ticket; });
        if (held == _held.end())
            return false;
        Entry entry = std::move(held->second);
        _held.erase(held);
        if (!_running)
            return false;
        _due.insert(std::move(entry));
        adjustWorkerCount(false);
    }
    wakeOne();
    return true;
}

bool ThreadPool::promoteHeldTasks(apr_time_t now)
{
    bool promoted = false;
    for (auto it = _held.begin(); it != _held.end();) {
        if (it->first > now) {
            ++it;
            continue;
        }
        _due.insert(std::move(it->second));
        it = _held.erase(it);
        promoted = true;
    }
    return promoted;
}

void ThreadPool::AddFollowingTask(ThreadPoolTask task)
{
    if (tRunningPool == this && !(task.isTimed() && task.scheduledTime() > apr_time_now())) {
        std::lock_guard<std::recursive_mutex> guard(_lock);
        if (!_running)
            return;
        // With nothing else due, this worker takes it next. Otherwise the
        // usual wake-up: a fresh worker takes the higher of the two while
        // this one, already running, takes the other without waiting.
        if (_due.empty() && !_paused) {
            _due.insert(Entry{std::move(task), _sequence++});
            return;
        }
    }
    AddTask(std::move(task));
}

// A task's end may drop the last hold on its callback, whose destructor may
// come back here (RemoveTasks, AddTask): removed tasks are kept until the
// lock is let go and the queue is no longer being walked.
void ThreadPool::RemoveTasks(const ThreadPoolCallbackInterface* callback)
{
    std::vector<ThreadPoolTask> removed;
    {
        std::lock_guard<std::recursive_mutex> guard(_lock);
        const auto take = [&](auto& queue) {
            for (auto it = queue.begin(); it != queue.end();)
                if (it->task.callback() == callback)
                    removed.push_back(std::move(queue.extract(it++).value().task));
                else
                    ++it;
        };
        take(_due);
        take(_later);
        for (auto it = _held.begin(); it != _held.end();)
            if (it->second.task.callback() == callback) {
                removed.push_back(std::move(it->second.task));
                it = _held.erase(it);
            } else {
                ++it;
            }
    }
}

void ThreadPool::ClearQueue()
{
    std::set<Entry, DueOrder> due;
    std::set<Entry, LaterOrder> later;
    std::vector<std::pair<apr_time_t, Entry>> held;
    {
        std::lock_guard<std::recursive_mutex> guard(_lock);
        due.swap(_due);
        later.swap(_later);
        held.swap(_held);
    }
}

void ThreadPool::SetPaused(bool paused)
{
    {
        std::lock_guard<std::recursive_mutex> guard(_lock);
        _paused = paused;
    }
    if (!paused)
        wakeAll();
}

void ThreadPool::Stop()
{
    std::set<Entry, DueOrder> due;
    std::set<Entry, LaterOrder> later;
    std::vector<std::pair<apr_time_t, Entry>> held;
    {
        std::lock_guard<std::recursive_mutex> guard(_lock);
        _running = false;
        due.swap(_due);
        later.swap(_later);
        held.swap(_held);
        for (auto& worker : _workers)
            worker->requestStop();
    }
    // Their callbacks' ends may call back into the pool (see RemoveTasks).
    due.clear();
    later.clear();
    held.clear();
    cleanup(true);
}

std::string ThreadPool::statisticsText()
{
    std::lock_guard<std::recursive_mutex> guard(_lock);
    std::ostringstream text;
    text << "Number idle threads" << _idle << "\n"
         << "Number active threads" << _active << "\n"
         << "Max number allowed threads" << _maxThreads << "\n"
         << "Queue length " << (_due.size() + _later.size()) << "\n"
         << "---------------------\n";
    return text.str();
}

void ThreadPool::DumpStatistics()
{
    std::cout << statisticsText() << std::flush;
}

int ThreadPool::GetMaxThreads()
{
    std::lock_guard<std::recursive_mutex> guard(_lock);
    return _maxThreads;
}

void ThreadPool::SetMaxThreads(int maxThreads)
{
    std::lock_guard<std::recursive_mutex> guard(_lock);
    if (maxThreads > 0)
        _maxThreads = maxThreads;
}

size_t ThreadPool::queueLength()
{
    std::lock_guard<std::recursive_mutex> guard(_lock);
    return _due.size() + _later.size();
}

int ThreadPool::workerCount()
{
    std::lock_guard<std::recursive_mutex> guard(_lock);
    return static_cast<int>(std::count_if(_workers.begin(), _workers.end(),
                                           [](const std::unique_ptr<ThreadPoolThread>& w) { return w->isAlive(); }));
}

void ThreadPool::adjustWorkerCount(bool urgent)
{
    if (!_running)
        return;
    int added = 0;
    const bool queued = !_due.empty() || !_later.empty();
    if (_idle == 0 && queued && _active < _maxThreads) {
        addWorker();
        added = 1;
    } else if (_idle + _active < _minThreads) {
        for (int missing = _minThreads - (_idle + _active); missing > 0; --missing, ++added)
            addWorker();
    }
    // An urgent task gets one worker beyond the maximum.
    if (urgent && added == 0 && _active == _maxThreads)
        addWorker();
}

void ThreadPool::addWorker()
{
    auto worker = std::make_unique<ThreadPoolThread>(this);
    ThreadPoolThread* started = worker.get();
    _workers.push_back(std::move(worker));
    ++_idle;
    if (!started->start()) {
        P2PLog(poolLogger(), 5, "Failed assert\n");
        --_idle;
        _workers.pop_back();
        const int status = 1;
        TASSERT(poolLogger(), status==0);
    }
}

void ThreadPool::promoteDueTasks(apr_time_t now)
{
    while (!_later.empty() && _later.begin()->task.scheduledTime() <= now) {
        _due.insert(*_later.begin());
        _later.erase(_later.begin());
    }
}

uint32_t ThreadPool::wakeGeneration()
{
    return _wakeWord.value();
}

void ThreadPool::wakeOne()
{
    // One task needs one worker: waking them all only has them fight over it.
    _wakeWord.moveAndWakeOne();
}

void ThreadPool::wakeAll()
{
    _wakeWord.moveAndWakeAll();
}

bool ThreadPool::runDueTasks(const std::atomic<bool>& stop)
{
    // Due tasks one after the other, with one pass of the pool lock between
    // two of them: a busy worker neither sleeps nor asks twice.
    bool ran = false;
    std::unique_lock<std::recursive_mutex> guard(_lock);
    while (!_paused && !stop.load()) {
        if (!_later.empty())
            promoteDueTasks(apr_time_now());
        if (!_held.empty())
            promoteHeldTasks(apr_time_now());
        if (_due.empty())
            break;
        std::optional<ThreadPoolTask> task(std::move(_due.extract(_due.begin()).value().task));
        ++_active;
        --_idle;
        adjustWorkerCount(false);
        guard.unlock();
        tRunningPool = this;
        try {
            task->RunTask();
        } catch (...) {
            TFatalExceptionFilter::reportCurrentException();
        }
        tRunningPool = nullptr;
        // Let go before the pool lock: the task may hold the last reference
        // to its callback, whose destructor takes locks that come first.
        task.reset();
        guard.lock();
        --_active;
        ++_idle;
        ran = true;
    }
    return ran;
}

void ThreadPool::waitForWork(uint32_t generation)
{
    int64_t wait = TTimings::get(TTimings::ThreadPoolIdleWait);
    bool watching = false;
    {
        // Do not sleep past the time the next timed task is due.
        std::lock_guard<std::recursive_mutex> guard(_lock);
        if (!_later.empty() && !_paused)
            wait = std::min<int64_t>(wait, std::max<int64_t>(1, _later.begin()->task.scheduledTime() - apr_time_now()));
        // While follow-ups are held for their passers or passed alongside,
        // one idle worker looks at the queue every step: a held one whose
        // passer stays busy past its time is then queued, and one passed on
        // taken up, without anybody being woken for it. Quiet pools sleep as
        // before.
        if (!_watching && _lastHold != 0 &&
            apr_time_now() - _lastHold < TTimings::get(TTimings::ThreadPoolWatchPeriod)) {
            _watching = watching = true;
            wait = std::min<int64_t>(wait, TTimings::get(TTimings::ThreadPoolWatchStep));
        }
    }
    _wakeWord.waitWhile(generation, wait);
    if (watching) {
        std::lock_guard<std::recursive_mutex> guard(_lock);
        _watching = false;
        // A held follow-up past due: this worker takes it in its run; a
        // second one due needs a worker of its own.
        if (!_paused && promoteHeldTasks(apr_time_now()) && _due.size() > 1 && _idle > 1)
            wakeOne();
    }
}

void ThreadPool::counts(int& idle, int& active, int& minimum, bool& workDue, bool& laterWaiting)
{
    std::lock_guard<std::recursive_mutex> guard(_lock);
    idle = _idle;
    active = _active;
    minimum = _minThreads;
    workDue = !_paused && (!_due.empty() || (!_later.empty() && _later.begin()->task.scheduledTime() <= apr_time_now()));
    laterWaiting = !_later.empty();
}

void ThreadPool::countExit()
{
    std::lock_guard<std::recursive_mutex> guard(_lock);
    --_idle;
}

void ThreadPool::cleanup(bool forced)
{
    std::unique_lock<std::recursive_mutex> cleanupLock(_cleanupLock, std::defer_lock);
    if (forced)
        cleanupLock.lock();
    else if (!cleanupLock.try_lock())
        return;

    std::vector<ThreadPoolThread*> workers;
    {
        std::lock_guard<std::recursive_mutex> guard(_lock);
        const apr_time_t now = apr_time_now();
        if (!forced) {
            if (now - _lastCleanup < TTimings::get(TTimings::ThreadPoolCleanupPeriod))
                return;
            _lastCleanup = now;
        }
        for (auto& worker : _workers)
            workers.push_back(worker.get());
    }

    for (ThreadPoolThread* worker : workers) {
        std::unique_lock<std::recursive_mutex> workerLock(worker->mutex(), std::try_to_lock);
        const bool remove =
            forced || (workerLock.owns_lock() && !worker->isBusy() && worker->shouldExit(forced));
        if (!remove)
            continue;
        if (workerLock.owns_lock())
            workerLock.unlock();
        worker->requestStop();
        wakeAll();
        worker->waitAndJoin();
        std::lock_guard<std::recursive_mutex> guard(_lock);
        _workers.remove_if([worker](const std::unique_ptr<ThreadPoolThread>& w) { return w.get() == worker; });
    }
}
