#pragma once
#include <atomic>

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

    void raise() { _raised.store(true, std::memory_order_release); }
    void clear() { _raised.store(false, std::memory_order_release); }
    bool raised() const { return _raised.load(std::memory_order_acquire); }

    // Whether the calling thread's work was asked to stop.
    static bool current();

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
};
