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
// Its address marks this thread's follow-ups (ThreadPool::_followUps).
thread_local const char tWorkerMark = 0;
// Whether this worker is the one on watch of its pool (ThreadPool::_watching).
thread_local bool tOnWatch = false;

// The most pauses between two tries of the pool lock before sleeping on it.
const int kMostPauses = 64;

// A spinning thread's hint to the processor (x86 pause, Arm yield).
inline void pauseProcessor()
{
#if defined(__x86_64__) || defined(__i386__)
    __builtin_ia32_pause();
#elif defined(__aarch64__) || defined(__arm__)
    __asm__ __volatile__("yield");
#endif
}

const TLoggerPtr& poolLogger()
{
    static const TLoggerPtr logger = getLogger("Zorbel.P2P.ThreadPool");
    return logger;
}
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
    const bool urgent = task.priority() == 255;
    const bool later = task.isTimed() && task.scheduledTime() > apr_time_now();
    // Made before the lock: under it, the queue's step alone.
    auto entry = std::make_unique<Entry>(Entry{std::move(task), 0});
    std::shared_ptr<TWakeWord> sleeper;
    {
        const std::unique_lock<std::recursive_mutex> guard = lockQueue();
        if (!_running)
            return;
        entry->sequence = _sequence++;
        if (later)
            _later.insert(std::move(*entry));
        else
            _due.push(std::move(entry));
        adjustWorkerCount(urgent);
        // A later task wakes a sleeper only for it to shorten its sleep.
        if (later ? awakeIdle() == 0 : _due.size() > awakeIdle())
            sleeper = takeSleeper();
    }
    wake(sleeper);
}

std::unique_lock<std::recursive_mutex> ThreadPool::lockQueue()
{
    // Held for a step of the queue, the lock is free again sooner than a
    // thread asleep on it wakes, and each such wake-up costs the thread
    // that lets the lock go a system call: the adding thread, slowed so,
    // falls behind the workers, which then sleep and must be woken too.
    for (int pauses = 1; pauses <= kMostPauses; pauses *= 2) {
        if (_lock.try_lock())
            return std::unique_lock<std::recursive_mutex>(_lock, std::adopt_lock);
        for (int i = 0; i < pauses; ++i)
            pauseProcessor();
    }
    return std::unique_lock<std::recursive_mutex>(_lock);
}

bool ThreadPool::isRunningTaskOnThisThread() const
{
    return tRunningPool == this;
}

uint64_t ThreadPool::holdForPasser(ThreadPoolTask task, apr_time_t due)
{
    std::shared_ptr<TWakeWord> sleeper;
    uint64_t ticket = 0;
    {
        const std::unique_lock<std::recursive_mutex> guard = lockQueue();
        if (!_running)
            return 0;
        ticket = _sequence++;
        _held.emplace_back(due, Entry{std::move(task), ticket});
        _lastHold = apr_time_now();
        // Asleep for long, nobody watches yet: one worker wakes to watch.
        // Once it does, the following holds need no wake-up.
        if (!_watching)
            sleeper = takeSleeper();
    }
    wake(sleeper);
    return ticket;
}

uint64_t ThreadPool::AddStandbyTask(ThreadPoolTask task)
{
    return holdForPasser(std::move(task), apr_time_now() + TTimings::get(TTimings::ThreadPoolHandoverAfter));
}

std::optional<ThreadPool::Entry> ThreadPool::takeHeld(uint64_t ticket)
{
    const auto held =
        std::find_if(_held.begin(), _held.end(), [ticket](const auto& entry) { return entry.second.sequence == ticket; });
    if (held == _held.end())
        return std::nullopt;
    std::optional<Entry> entry(std::move(held->second));
    _held.erase(held);
    return entry;
}

bool ThreadPool::WithdrawStandbyTask(uint64_t ticket)
{
    std::optional<Entry> withdrawn;
    {
        std::lock_guard<std::recursive_mutex> guard(_lock);
        withdrawn = takeHeld(ticket);
    }
    // Let go outside the lock (see RemoveTasks).
    return withdrawn.has_value();
}

bool ThreadPool::takeBackHeld(uint64_t ticket)
{
    std::optional<Entry> entry;
    std::shared_ptr<TWakeWord> sleeper;
    {
        const std::unique_lock<std::recursive_mutex> guard = lockQueue();
        entry = takeHeld(ticket);
        if (!entry || !_running)
            return false;
        // This worker takes it next when nothing else is due, and no other
        // worker meanwhile; otherwise a worker is woken for it.
        if (_due.empty() && !_paused) {
            _followUps.emplace_back(&tWorkerMark, std::move(*entry));
            return true;
        }
        _due.push(std::make_unique<Entry>(std::move(*entry)));
        if (_due.size() > awakeIdle())
            sleeper = takeSleeper();
    }
    wake(sleeper);
    return true;
}

bool ThreadPool::addAlongside(ThreadPoolTask& task)
{
    std::shared_ptr<TWakeWord> sleeper;
    {
        const std::unique_lock<std::recursive_mutex> guard = lockQueue();
        if (!_running || _paused || _idle == 0)
            return false;
        _due.push(std::make_unique<Entry>(Entry{std::move(task), _sequence++}));
        _lastHold = apr_time_now();
        // The worker on watch takes it at its next look: a wake-up costs
        // more than most of what the caller has still to run.
        if (!_watching && _due.size() > awakeIdle())
            sleeper = takeSleeper();
    }
    wake(sleeper);
    return true;
}

bool ThreadPool::releaseHeld(uint64_t ticket)
{
    std::optional<Entry> entry;
    std::shared_ptr<TWakeWord> sleeper;
    {
        const std::unique_lock<std::recursive_mutex> guard = lockQueue();
        entry = takeHeld(ticket);
        if (!entry || !_running)
            return false;
        _due.push(std::make_unique<Entry>(std::move(*entry)));
        adjustWorkerCount(false);
        if (_due.size() > awakeIdle())
            sleeper = takeSleeper();
    }
    wake(sleeper);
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
        _due.push(std::make_unique<Entry>(std::move(it->second)));
        it = _held.erase(it);
        promoted = true;
    }
    return promoted;
}

void ThreadPool::AddFollowingTask(ThreadPoolTask task)
{
    if (tRunningPool == this && !(task.isTimed() && task.scheduledTime() > apr_time_now())) {
        const std::unique_lock<std::recursive_mutex> guard = lockQueue();
        if (!_running)
            return;
        // With nothing else due, this worker takes it next. Otherwise the
        // usual wake-up: a fresh worker takes the higher of the two while
        // this one, already running, takes the other without waiting.
        if (_due.empty() && !_paused) {
            _followUps.emplace_back(&tWorkerMark, Entry{std::move(task), _sequence++});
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
    std::vector<ThreadPoolDueQueue::EntryPtr> removedDue;
    {
        std::lock_guard<std::recursive_mutex> guard(_lock);
        const auto take = [&](auto& queue) {
            for (auto it = queue.begin(); it != queue.end();)
                if (it->task.callback() == callback)
                    removed.push_back(std::move(queue.extract(it++).value().task));
                else
                    ++it;
        };
        _due.take(callback, removedDue);
        take(_later);
        const auto takePairs = [&](auto& pairs) {
            for (auto it = pairs.begin(); it != pairs.end();)
                if (it->second.task.callback() == callback) {
                    removed.push_back(std::move(it->second.task));
                    it = pairs.erase(it);
                } else {
                    ++it;
                }
        };
        takePairs(_held);
        takePairs(_followUps);
    }
}

void ThreadPool::ClearQueue()
{
    ThreadPoolDueQueue due;
    std::set<Entry, LaterOrder> later;
    std::vector<std::pair<apr_time_t, Entry>> held;
    std::vector<std::pair<const void*, Entry>> followUps;
    {
        std::lock_guard<std::recursive_mutex> guard(_lock);
        due.swap(_due);
        later.swap(_later);
        held.swap(_held);
        followUps.swap(_followUps);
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
    ThreadPoolDueQueue due;
    std::set<Entry, LaterOrder> later;
    std::vector<std::pair<apr_time_t, Entry>> held;
    std::vector<std::pair<const void*, Entry>> followUps;
    {
        std::lock_guard<std::recursive_mutex> guard(_lock);
        _running = false;
        due.swap(_due);
        later.swap(_later);
        held.swap(_held);
        followUps.swap(_followUps);
        for (auto& worker : _workers)
            worker->requestStop();
    }
    // Their callbacks' ends may call back into the pool (see RemoveTasks).
    due.clear();
    later.clear();
    held.clear();
    followUps.clear();
    cleanup(true);
}

std::string ThreadPool::statisticsText()
{
    std::lock_guard<std::recursive_mutex> guard(_lock);
    std::ostringstream text;
    text << "Number idle threads" << _idle << "\n"
         << "Number active threads" << _active << "\n"
         << "Max number allowed threads" << _maxThreads << "\n"
         << "Queue length " << (_due.size() + _later.size() + _followUps.size()) << "\n"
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
    return _due.size() + _later.size() + _followUps.size();
}

int ThreadPool::sleepingWorkers()
{
    std::lock_guard<std::recursive_mutex> guard(_lock);
    return static_cast<int>(_sleepers.size());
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
    while (!_later.empty() && _later.begin()->task.scheduledTime() <= now)
        _due.push(std::make_unique<Entry>(std::move(_later.extract(_later.begin()).value())));
}

size_t ThreadPool::awakeIdle() const
{
    return static_cast<size_t>(std::max(0, _idle - static_cast<int>(_sleepers.size())));
}

std::shared_ptr<TWakeWord> ThreadPool::takeSleeper()
{
    // One task needs one worker: waking them all only has them fight over it.
    if (_sleepers.empty())
        return nullptr;
    std::shared_ptr<TWakeWord> sleeper = std::move(_sleepers.back());
    _sleepers.pop_back();
    return sleeper;
}

void ThreadPool::wake(const std::shared_ptr<TWakeWord>& sleeper)
{
    if (sleeper)
        sleeper->moveAndWakeOne();
}

void ThreadPool::wakeOne()
{
    std::shared_ptr<TWakeWord> sleeper;
    {
        std::lock_guard<std::recursive_mutex> guard(_lock);
        sleeper = takeSleeper();
    }
    wake(sleeper);
}

void ThreadPool::wakeAll()
{
    std::vector<std::shared_ptr<TWakeWord>> sleepers;
    {
        std::lock_guard<std::recursive_mutex> guard(_lock);
        sleepers.swap(_sleepers);
    }
    for (const std::shared_ptr<TWakeWord>& sleeper : sleepers)
        wake(sleeper);
}

bool ThreadPool::runDueTasks(const std::atomic<bool>& stop)
{
    // Due tasks one after the other, with one pass of the pool lock between
    // two of them: a busy worker neither sleeps nor asks twice.
    bool ran = false;
    std::unique_lock<std::recursive_mutex> guard = lockQueue();
    while (!_paused && !stop.load()) {
        std::optional<ThreadPoolTask> followUp = takeFollowUp();
        ThreadPoolDueQueue::EntryPtr entry;
        if (!followUp) {
            if (!_later.empty() || !_held.empty()) {
                const apr_time_t now = apr_time_now();
                promoteDueTasks(now);
                promoteHeldTasks(now);
            }
            entry = _due.pop();
            if (!entry)
                break;
        }
        ThreadPoolTask& task = followUp ? *followUp : entry->task;
        // Busy from here: the next hold wakes another worker to watch.
        if (tOnWatch)
            leaveWatch();
        ++_active;
        --_idle;
        adjustWorkerCount(false);
        guard.unlock();
        tRunningPool = this;
        try {
            task.RunTask();
        } catch (...) {
            TFatalExceptionFilter::reportCurrentException();
        }
        tRunningPool = nullptr;
        // Let go before the pool lock: the task may hold the last reference
        // to its callback, whose destructor takes locks that come first.
        followUp.reset();
        entry.reset();
        guard = lockQueue();
        --_active;
        ++_idle;
        ran = true;
    }
    return ran;
}

std::optional<ThreadPoolTask> ThreadPool::takeFollowUp()
{
    std::optional<ThreadPoolTask> task;
    for (auto it = _followUps.begin(); it != _followUps.end(); ++it)
        if (it->first == &tWorkerMark) {
            task.emplace(std::move(it->second.task));
            _followUps.erase(it);
            break;
        }
    return task;
}

void ThreadPool::leaveWatch()
{
    std::lock_guard<std::recursive_mutex> guard(_lock);
    if (tOnWatch)
        _watching = tOnWatch = false;
}

void ThreadPool::waitForWork(const std::shared_ptr<TWakeWord>& word, const std::atomic<bool>& stop)
{
    int64_t wait = TTimings::get(TTimings::ThreadPoolIdleWait);
    uint32_t seen;
    {
        std::lock_guard<std::recursive_mutex> guard(_lock);
        const apr_time_t now = apr_time_now();
        // What came since the last look needs no wake-up: a waker that came
        // later finds this worker on the list.
        const bool followUp = std::any_of(_followUps.begin(), _followUps.end(),
                                          [](const auto& entry) { return entry.first == &tWorkerMark; });
        if (stop.load() || (!_paused && (!_due.empty() || followUp ||
                                         (!_later.empty() && _later.begin()->task.scheduledTime() <= now))))
            return;
        // Do not sleep past the time the next timed task is due.
        if (!_later.empty() && !_paused)
            wait = std::min<int64_t>(wait, std::max<int64_t>(1, _later.begin()->task.scheduledTime() - now));
        // While follow-ups were held for their passers or passed alongside of
        // late, one idle worker is on watch: it looks at the queue every step,
        // so a held one whose passer stays busy past its time is queued, and
        // one passed on taken up, without anybody being woken for it. It
        // stays on watch from one step to the next, so the holds meanwhile
        // wake nobody; quiet pools sleep as before.
        const bool recent =
            _lastHold != 0 && now - _lastHold < TTimings::get(TTimings::ThreadPoolWatchPeriod);
        if (tOnWatch && !recent)
            _watching = tOnWatch = false;
        else if (!_watching && recent)
            _watching = tOnWatch = true;
        if (tOnWatch)
            wait = std::min<int64_t>(wait, TTimings::get(TTimings::ThreadPoolWatchStep));
        seen = word->value();
        _sleepers.push_back(word);
    }
    word->waitWhile(seen, wait);
    std::lock_guard<std::recursive_mutex> guard(_lock);
    // Woken by its time rather than by a waker: off the list by itself.
    const auto listed = std::find(_sleepers.rbegin(), _sleepers.rend(), word);
    if (listed != _sleepers.rend())
        _sleepers.erase(std::next(listed).base());
    // A held follow-up past due: this worker takes it in its run; a second
    // one due needs a worker of its own.
    if (tOnWatch && !_paused && promoteHeldTasks(apr_time_now()) && _due.size() > awakeIdle())
        wakeOne();
}

void ThreadPool::counts(int& idle, int& active, int& minimum, bool& workDue, bool& laterWaiting)
{
    std::lock_guard<std::recursive_mutex> guard(_lock);
    idle = _idle;
    active = _active;
    minimum = _minThreads;
    workDue = !_paused && (!_due.empty() || !_followUps.empty() ||
                           (!_later.empty() && _later.begin()->task.scheduledTime() <= apr_time_now()));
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
