#pragma once
#include "base/tcondition.h"
#include "base/tlock.h"
#include "log/tloggerptr.h"

#include <log4cxx/level.h>

#include <atomic>
#include <cstdint>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>

// A named object that owns at most one operating-system thread at a time. The
// thread calls onStart once, then run again and again while the object is
// enabled. A stopped thread can be started again; the old thread is always
// joined first, so restarting never leaves threads behind.
class TThread
{
public:
    explicit TThread(const std::string& name);
    // Stopping is the owner's job; a thread still enabled here is a broken
    // invariant: it is stopped and joined, then the assertion is raised.
    virtual ~TThread() noexcept(false);
    TThread(const TThread&) = delete;
    TThread& operator=(const TThread&) = delete;

    void start();
    void stop();
    // Wakes the thread through its condition and waits for it to end. Never
    // from the thread itself: such a thread ends with disable().
    virtual void join();

    bool enabled() const { return _enabled.load(); }
    void disable() { _enabled.store(false); }
    // True while a thread of this object exists and has not yet finished.
    bool isRunning() const;
    const std::string& getName() const { return _name; }

protected:
    virtual void onStart() {}
    // One pass of work; typically sleeps on condition() so that stop() can wake it.
    virtual void run() = 0;

    // The lines the thread writes before onStart and after its last pass, on
    // the logger at the level; before start. By default TRACE "thread
    // Start\n" and "Exiting Thread" on the thread's logger. Data, not virtual
    // calls: a thread that ended itself may write its last line while its
    // owner is already destroying the derived object.
    void setLifeLines(const TLoggerPtr& logger, const log4cxx::LevelPtr& level, const std::string& started,
                      const std::string& exited);
    // Called by join once the thread is woken, before it is joined.
    virtual void awaitExit() {}
    // Waits up to timeout microseconds; true once no thread of this object runs.
    bool waitForExit(int64_t timeout);
    // Whether the caller is this object's thread.
    bool onOwnThread() const;

    TLock& lock() { return _lock; }
    TCondition& condition() { return _condition; }
    const TLoggerPtr& logger() const { return _logger; }

private:
    void threadProc();
    void joinOldThread();

    const std::string _name;
    std::atomic<bool> _enabled{false};
    TLock _lock;
    TCondition _condition;
    TLoggerPtr _logger;
    // Set before start, read by the thread only.
    TLoggerPtr _lifeLogger;
    log4cxx::LevelPtr _lifeLevel;
    std::string _startedLine = "thread Start\n";
    std::string _exitedLine = "Exiting Thread";

    // The thread of the current run; "running" is the old "_id is set".
    mutable std::mutex _threadMutex;
    std::condition_variable _finished;
    std::thread _thread;
    bool _running = false;
};
