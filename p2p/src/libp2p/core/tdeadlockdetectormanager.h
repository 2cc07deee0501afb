#pragma once
#include "base/memorypool.h"
#include "base/threadpoolcallbackinterface.h"
#include "base/tlock.h"
#include "base/tssignal.h"
#include "core/tdeadlockdetectorunit.h"
#include "log/tloggerptr.h"
#include "log/tsmutex.h"

#include <apr_thread_proc.h>

#include <cstdint>
#include <list>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

class ThreadPool;

// Watches the library's main thread pool and every registered lock. Each
// period its thread checks that the probe posted the period before has
// finished, then posts the next; the probe, a task of the watched pool,
// takes every registered lock once. A probe that never started or got stuck
// is reported and ends in the logged assertion, so that the fatal-exception
// hook records the state. A check far later than one period (a machine that
// slept) is skipped instead.
class TDeadlockDetectorManager : public ThreadPoolCallbackInterface,
                                 public std::enable_shared_from_this<TDeadlockDetectorManager>
{
public:
    // The process-wide detector, created at the first call.
    static std::shared_ptr<TDeadlockDetectorManager> GetInstance();

    TDeadlockDetectorManager();
    // Stops and joins the monitor thread.
    ~TDeadlockDetectorManager() override;
    TDeadlockDetectorManager(const TDeadlockDetectorManager&) = delete;
    TDeadlockDetectorManager& operator=(const TDeadlockDetectorManager&) = delete;

    // The pool to watch; a second call replaces it.
    void Init(const std::shared_ptr<ThreadPool>& threadPool);
    // Starts the monitor thread, once initialized; the first probe goes out at once.
    void Start();
    // Ends the monitor thread and withdraws a queued probe.
    void Stop();

    // The caller keeps the unit as long as the lock; the detector forgets the
    // unit as soon as its last holder lets go of it.
    std::shared_ptr<TDeadlockDetectorUnit> Register(const std::shared_ptr<TSMutex>& mutex, const std::string& name);
    // lock must outlive the returned unit.
    std::shared_ptr<TDeadlockDetectorUnit> Register(TLock* lock, const std::string& name);

    // The probe.
    void ThreadPoolCallback() override;

private:
    enum ProbeState { Idle = 0, Posted = 1, Probing = 2, DeadlockDetected = 3 };

    static void* APR_THREAD_FUNC MonitorThread(apr_thread_t* thread, void* self);
    void _MonitorLoop();
    // One check under the mutex; false once the thread is to end.
    bool _MonitorPass();
    void _Detect();
    // Under the mutex. From the stuck unit on, or every unit when allUnits.
    void _HandleDetectedDeadlock(bool allUnits);
    // The unit held so that its release takes its entry out of the list.
    std::shared_ptr<TDeadlockDetectorUnit> _Insert(std::unique_ptr<TDeadlockDetectorUnit> unit);
    // The entries as they are now, newest first: walked without the list,
    // which a unit released meanwhile changes.
    std::vector<std::weak_ptr<TDeadlockDetectorUnit>> _Snapshot();
    void _Join();

    TLoggerPtr _logger;
    apr_thread_t* _monitorThread = nullptr;  // guarded by _joinLock
    std::shared_ptr<TSSignal> _signal;
    std::shared_ptr<MemoryPool> _memoryPool;
    std::shared_ptr<TSMutex> _mutex;
    // Guarded by _mutex:
    std::shared_ptr<ThreadPool> _threadPool;
    bool _initialized = false;
    bool _running = false;
    bool _threadAlive = false;
    int _probeState = Idle;
    int64_t _lastRun = 0;
    // Newest first; an entry leaves only when its unit is released, which
    // may happen under any other lock: _unitsMutex guards the list alone and
    // nothing is taken while it is held.
    std::mutex _unitsMutex;
    std::list<std::weak_ptr<TDeadlockDetectorUnit>> _units;
    // Serialises starting and joining the monitor thread; never taken by it.
    TLock _joinLock{"TDeadlockDetectorJoinLock"};
};
