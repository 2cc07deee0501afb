/*
 * Finds a blocked thread pool or a stuck lock by sending a probe through the pool. _MonitorPass
 * posts the task and sets _probeState to Posted; ThreadPoolCallback makes it Probing, lets _Detect
 * check the registered units and returns it to Idle. A pass that is on time and finds another
 * state knows where the probe hangs: Posted means the pool, Probing a lock. _mutex guards this
 * state and _unitsMutex the registry, so locks can come and go while a probe hangs. Start does
 * nothing before Init.
 */
#include "core/tdeadlockdetectormanager.h"

#include "base/tfatalexceptionfilter.h"
#include "base/threadpool.h"
#include "base/tlockguard.h"
#include "base/tmemoryprofiler.h"
#include "base/ttimings.h"
#include "log/tassert.h"

#include <apr_time.h>

#include <thread>
#include <vector>

std::shared_ptr<TDeadlockDetectorManager> TDeadlockDetectorManager::GetInstance()
{
    // Has to be owned by a shared_ptr: _Insert and _MonitorPass use weak_from_this and
    // shared_from_this.
    static const std::shared_ptr<TDeadlockDetectorManager> deadlockDetector =
        std::make_shared<TDeadlockDetectorManager>();
    TASSERT(getAssertLogger(), deadlockDetector.get()!=0);
    return deadlockDetector;
}

TDeadlockDetectorManager::TDeadlockDetectorManager()
    : _logger(getLogger("Zorbel.P2P.DeadlockDetector")),
      _memoryPool(std::make_shared<MemoryPool>()),
      _mutex(std::make_shared<TSMutex>("TMemoryProfilerMutex", _memoryPool))
{
    _signal = std::make_shared<TSSignal>(_memoryPool, true);
}

TDeadlockDetectorManager::~TDeadlockDetectorManager()
{
    Stop();
    // Stop returns early when a detected deadlock has already cleared _running, and that thread
    // still has to be joined.
    _Join();
}

void TDeadlockDetectorManager::Init(const std::shared_ptr<ThreadPool>& threadPool)
{
    TSMutex::ScopedLock lock(_mutex);
    if (_initialized)
        LOG4CXX_DEBUG(_logger, "Second Init of TDeadlockDetectorManager, setting new value of threadPool");
    _threadPool = threadPool;
    _initialized = true;
}

void TDeadlockDetectorManager::Start()
{
    // _joinLock comes before _mutex, here and in Stop, and _Join takes it again on the same
    // thread.
    TLockGuard join(_joinLock);
    {
        TSMutex::ScopedLock lock(_mutex);
        if (!_initialized || _running)
            return;
    }
    // Joined with _mutex released, because the ending thread takes it to clear _threadAlive.
    _Join();  // a thread that ended on a detected deadlock
    TSMutex::ScopedLock lock(_mutex);
    LOG4CXX_INFO(_logger, "Starting");
    _running = true;
    // Without this the first pass would measure from 0 or from an earlier run, count itself as
    // late and put off the first probe.
    _lastRun = apr_time_now();
    // A probe withdrawn by Stop leaves the state at Posted, which the first pass would report as a
    // locked pool.
    _probeState = Idle;
    _signal->Reset();
    _threadAlive = true;
    apr_status_t status = apr_thread_create(&_monitorThread, nullptr, &MonitorThread, this, _memoryPool->get());
    if (status != APR_SUCCESS) {
        // Rolled back so that a later Start can try again and _Join finds no handle.
        _running = false;
        _threadAlive = false;
        _monitorThread = nullptr;
    }
    TASSERT(_logger, status==APR_SUCCESS);
}

void TDeadlockDetectorManager::Stop()
{
    TLockGuard join(_joinLock);
    std::shared_ptr<ThreadPool> pool;
    {
        TSMutex::ScopedLock lock(_mutex);
        if (!_running)
            return;
        LOG4CXX_INFO(_logger, "Stopping");
        _running = false;
        _signal->Signal();
        pool = _threadPool;
    }
    // Never waits under the mutex: the thread takes it at every pass.
    for (;;) {
        {
            TSMutex::ScopedLock lock(_mutex);
            if (!_threadAlive)
                break;
        }
        LOG4CXX_INFO(_logger, "Waiting for monitor thread to exit");
        apr_sleep(TTimings::get(TTimings::P2PDeadlockStopWaitStep));
    }
    _Join();
    // The monitor thread has ended, so no new probe can follow the removal of a queued one.
    if (pool)
        pool->RemoveTasks(this);
}

void TDeadlockDetectorManager::_Join()
{
    TLockGuard join(_joinLock);
    // No handle means never started or already joined; Start, Stop and the destructor can all get
    // here in that state.
    if (!_monitorThread)
        return;
    apr_status_t result = APR_SUCCESS;
    apr_thread_join(&result, _monitorThread);
    _monitorThread = nullptr;
}

std::shared_ptr<TDeadlockDetectorUnit> TDeadlockDetectorManager::Register(const std::shared_ptr<TSMutex>& mutex,
                                                                          const std::string& name)
{
    return _Insert(std::make_unique<TDeadlockDetectorUnit>(mutex, name));
}

std::shared_ptr<TDeadlockDetectorUnit> TDeadlockDetectorManager::Register(TLock* lock, const std::string& name)
{
    return _Insert(std::make_unique<TDeadlockDetectorUnit>(lock, name));
}

std::shared_ptr<TDeadlockDetectorUnit> TDeadlockDetectorManager::_Insert(std::unique_ptr<TDeadlockDetectorUnit> unit)
{
    // Every socket and connection registers a lock: its entry must go with
    // it, not wait for the next probe, or a stranger's connections would
    // each leave one behind for a whole period.
    struct Release
    {
        // Weak, so that a unit outliving the detector is just deleted.
        std::weak_ptr<TDeadlockDetectorManager> manager;
        // A list iterator stays valid while other entries come and go, so a release erases its own
        // entry without a search.
        std::list<std::weak_ptr<TDeadlockDetectorUnit>>::iterator entry;
        void operator()(TDeadlockDetectorUnit* released) const
        {
            if (std::shared_ptr<TDeadlockDetectorManager> held = manager.lock()) {
                std::lock_guard<std::mutex> lock(held->_unitsMutex);
                held->_units.erase(entry);
            }
            delete released;
        }
    };
    std::lock_guard<std::mutex> lock(_unitsMutex);
    // The empty entry goes in first because the deleter needs its iterator before the shared_ptr
    // can be made; _unitsMutex hides the unfinished entry from _Snapshot.
    _units.emplace_front();
    std::shared_ptr<TDeadlockDetectorUnit> held(unit.release(), Release{weak_from_this(), _units.begin()});
    _units.front() = held;
    return held;
}

std::vector<std::weak_ptr<TDeadlockDetectorUnit>> TDeadlockDetectorManager::_Snapshot()
{
    std::lock_guard<std::mutex> lock(_unitsMutex);
    return std::vector<std::weak_ptr<TDeadlockDetectorUnit>>(_units.begin(), _units.end());
}

void* APR_THREAD_FUNC TDeadlockDetectorManager::MonitorThread(apr_thread_t* thread, void* self)
{
    static_cast<TDeadlockDetectorManager*>(self)->_MonitorLoop();
    apr_thread_exit(thread, APR_SUCCESS);
    return nullptr;
}

void TDeadlockDetectorManager::_MonitorLoop()
{
    try {
        while (_MonitorPass())
            _signal->Wait(TTimings::get(TTimings::P2PDeadlockCheckPeriod));
    } catch (...) {
        TFatalExceptionFilter::reportCurrentException();
    }
    // Reached after a reported exception too; while _threadAlive stays true, Stop goes on polling.
    TSMutex::ScopedLock lock(_mutex);
    _threadAlive = false;
}

bool TDeadlockDetectorManager::_MonitorPass()
{
    TSMutex::ScopedLock lock(_mutex);
    if (!_running)
        return false;
    const int64_t now = apr_time_now();
    // A late pass moves _lastRun but leaves the probe state alone, so an unfinished probe is
    // judged by the next pass that is on time. If the limit were 90 seconds, a pass after 600
    // would only reset the clock.
    if (now - _lastRun > TTimings::get(TTimings::P2PDeadlockLateLimit)) {
        _lastRun = now;
        LOG4CXX_WARN(_logger, "MonitorThread executed but detected late execution, this could be due to computer "
                              "being put into hibernation, waiting another interval before raising deadlock exception");
        return true;
    }
    if (_probeState != Idle) {
        if (_probeState == Posted) {
            LOG4CXX_FATAL(_logger, "!!!!!!!! Thread pool is locked !!!!!!!!!");
            // The probe never ran, so no unit is marked as being checked and every one is tried.
            _HandleDetectedDeadlock(true);
            if (_threadPool)
                LOG4CXX_FATAL(_logger, _threadPool->statisticsText());
        } else if (_probeState == Probing) {
            _HandleDetectedDeadlock(false);
        }
        LOG4CXX_FATAL(_logger, TMemoryProfiler::GetInstance()->countsText());
        _probeState = DeadlockDetected;
        _running = false;
        loggedAssert(_logger, "deadlockDetected==1", __FILE__, __LINE__);
    }
    // Set before the task is queued, as ThreadPoolCallback gives up in any state but Posted.
    _probeState = Posted;
    _lastRun = now;
    if (_threadPool)
        _threadPool->AddTask(ThreadPoolTask(191, shared_from_this(), nullptr));
    return true;
}

void TDeadlockDetectorManager::ThreadPoolCallback()
{
    {
        TSMutex::ScopedLock lock(_mutex);
        if (_probeState != Posted)
            return;  // a deadlock was reported meanwhile
        _probeState = Probing;
    }
    _Detect();
    TSMutex::ScopedLock lock(_mutex);
    // Only Probing returns to Idle; a deadlock reported while _Detect ran must stand.
    if (_probeState == Probing)
        _probeState = Idle;
}

void TDeadlockDetectorManager::_Detect()
{
    LOG4CXX_INFO(_logger, "Starting deadlock detection");
    // Outside the mutex: a stuck lock keeps no registration or check waiting.
    int checked = 0;
    for (const auto& weak : _Snapshot()) {
        if (auto unit = weak.lock()) {
            // A lock that is never let go holds the probe here, which leaves the state at Probing
            // for the monitor to find.
            unit->Check(false);
            ++checked;
        }
    }
    LOG4CXX_INFO(_logger, "Finished deadlock detection, no deadlocks found, " << checked << " objects checked");
}

void TDeadlockDetectorManager::_HandleDetectedDeadlock(bool allUnits)
{
    LOG4CXX_FATAL(_logger, "Starting _HandleDetectedDeadlock");
    std::string report = "List of found and potential deadlocks";
    bool found = false;
    for (const auto& weak : _Snapshot()) {
        auto unit = weak.lock();
        if (!unit)
            continue;
        // With units A, B, C and D in list order and the probe stuck in B, A is passed over, B is
        // named as the deadlock, and C and D, which the probe had not reached, are tried with
        // Check(true).
        if (found || allUnits) {
            if (!unit->Check(true))
                report += "\nPotential deadlock in " + unit->GetFullName();
        } else if (unit->IsBeingChecked()) {
            found = true;
            report += "\nDeadlock in " + unit->GetFullName();
        }
    }
    LOG4CXX_FATAL(_logger, report);
}
