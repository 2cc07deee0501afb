#pragma once
#include "base/tmemorycounter.h"
#include "base/tssignal.h"
#include "base/twakeword.h"

#include <apr_time.h>

#include <atomic>
#include <memory>
#include <mutex>
#include <thread>

class ThreadPool;

// One worker of a ThreadPool. Its flags are guarded by its own mutex, which
// the pool only ever tries, so that a clean-up pass never blocks on a worker.
class ThreadPoolThread
{
public:
    explicit ThreadPoolThread(ThreadPool* pool);
    ~ThreadPoolThread();
    ThreadPoolThread(const ThreadPoolThread&) = delete;
    ThreadPoolThread& operator=(const ThreadPoolThread&) = delete;

    // Starts the worker loop; false when no thread could be made.
    bool start();
    // Whether the worker should end; when the answer is yes its stop is
    // requested and the pool's idle count lowered. Caller holds mutex().
    bool shouldExit(bool forced);
    void requestStop() { _stopRequested = true; }
    bool isBusy() const { return _busy; }
    bool isAlive() const { return _alive.load(); }
    std::recursive_mutex& mutex() { return _mutex; }
    // Waits until the worker has finished, then joins its thread.
    void waitAndJoin();

private:
    void loop();

    TMemoryCounter _counter;
    ThreadPool* _pool;
    std::thread _thread;
    std::atomic<bool> _alive{true};
    std::atomic<bool> _stopRequested{false};
    std::atomic<bool> _busy{false};
    std::atomic<apr_time_t> _lastActivity;
    std::recursive_mutex _mutex;
    TSSignal _finished;
    // What it sleeps on for work; the pool's wakers hold copies.
    std::shared_ptr<TWakeWord> _wake = std::make_shared<TWakeWord>();
};
