#pragma once
#include "base/tsocket.h"

#include <cstdint>
#include <memory>
#include <vector>

// One HTTP worker's wait: for a connection on the listener it shares with
// the other workers, for their stop signal, and for the clients of the
// connections it answered to close theirs.
//
// Each worker registers on the listener exclusively: an arrival wakes one
// waiting worker, the first registered of those waiting, so requests that
// come one after another keep going to the same, warm thread and no worker
// wakes another to take over accepting. Since an answered connection waits
// for its client's close here, beside the listener, the worker is back on
// the listener as soon as it has answered.
class TConnectionWatch
{
public:
    // Wakes every watch at once and stays set until cleared.
    class StopSignal
    {
    public:
        StopSignal();
        ~StopSignal();
        StopSignal(const StopSignal&) = delete;
        StopSignal& operator=(const StopSignal&) = delete;

        bool valid() const { return _fd >= 0; }
        void raise();
        // Only while no watch waits on it.
        void clear();

    private:
        friend class TConnectionWatch;
        int _fd;
    };

    enum Event
    {
        Arrival,  // the listener is readable (a connection, or its failure)
        Stopped,
        TimedOut,
        Failed
    };

    // The listener's descriptor and the signal must outlive the watch.
    TConnectionWatch(int listener, const StopSignal& stop);
    // Closes the connections still waited for.
    ~TConnectionWatch();
    TConnectionWatch(const TConnectionWatch&) = delete;
    TConnectionWatch& operator=(const TConnectionWatch&) = delete;

    bool valid() const { return _epoll >= 0; }
    // timeout in microseconds; negative waits without a limit. Meanwhile
    // the lingering connections whose clients close, or whose time is up,
    // are closed.
    Event wait(int64_t timeout);
    // Keeps an answered connection until its client closes, or for at most
    // wait (microseconds), and discards what the client still sends, as
    // TSocket::closeAfterPeer does: the client closes first, so the
    // TIME_WAIT stays on its side.
    void linger(std::unique_ptr<TSocket> connection, int64_t wait);
    std::size_t lingering() const { return _lingering.size(); }

private:
    struct Lingering
    {
        std::unique_ptr<TSocket> connection;
        int descriptor;
        int64_t deadline;  // steady microseconds
        std::size_t discarded;
    };
    // Closes the lingering connections whose time is up; the time to the
    // next deadline (negative when none is left).
    int64_t closeOverdue(int64_t now);
    void readLingering(int descriptor);
    void drop(std::size_t index);

    int _epoll;
    int _stop;
    int _listener;
    std::vector<Lingering> _lingering;
};
