#pragma once
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>

// A stop asked of work that a thread does for someone else (a request being
// served): long loops look at it now and then and end early, so that a
// server closing does not wait for them. A thread works under at most one
// at a time; a thread under none is never asked to stop.
class TStopRequest
{
public:
    TStopRequest() = default;
    TStopRequest(const TStopRequest&) = delete;
    TStopRequest& operator=(const TStopRequest&) = delete;

    // Also wakes the pauses of the work under it.
    void raise();
    void clear() { _raised.store(false, std::memory_order_release); }
    bool raised() const { return _raised.load(std::memory_order_acquire); }

    // Whether the calling thread's work was asked to stop.
    static bool current();
    // Sleeps for the time (microseconds), or less when the calling thread's
    // work is asked to stop meanwhile; whether it was.
    static bool pause(int64_t microseconds);

    // Puts the calling thread's work under a request while it lives (the
    // request must outlive it); the one before comes back after.
    class Scope
    {
    public:
        explicit Scope(const TStopRequest& request);
        ~Scope();
        Scope(const Scope&) = delete;
        Scope& operator=(const Scope&) = delete;

    private:
        const TStopRequest* _previous;
    };

private:
    std::atomic<bool> _raised{false};
    // The pauses wait on it; raise takes the mutex, so no wake-up is lost.
    mutable std::mutex _pauseMutex;
    mutable std::condition_variable _raisedNow;
};
