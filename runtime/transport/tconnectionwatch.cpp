/*
 * Waits on one epoll set for a new connection, a stop signal or a time limit, and meanwhile sees
 * lingering connections to their end. linger hands over a connection with a deadline; wait
 * discards its input when readable and closes it when overdue, so this goes on only while wait is
 * being called. Arrivals are reported, not accepted. The listener and stop descriptors are
 * borrowed and must outlive the watch; a failed set-up leaves _epoll at -1, and wait then returns
 * Failed.
 */
#include "transport/tconnectionwatch.h"

#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <climits>

namespace {
int64_t steadyMicros()
{
    return std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// Rounded up: a wait of a few microseconds must not turn into a busy loop.
int epollLimit(int64_t micros)
{
    if (micros < 0)
        return -1;
    // 1 to 1000 microseconds give 1 ms, 1001 give 2, and 0 stays a mere poll.
    const int64_t millis = (micros + 999) / 1000;
    return millis > INT_MAX ? INT_MAX : static_cast<int>(millis);
}
}

TConnectionWatch::StopSignal::StopSignal() : _fd(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK))
{
}

TConnectionWatch::StopSignal::~StopSignal()
{
    if (_fd >= 0)
        ::close(_fd);
}

void TConnectionWatch::StopSignal::raise()
{
    // The counter stays readable until clear, so every watch on this signal can see the stop. Only
    // EINTR is retried: a full counter fails with EAGAIN but is readable already.
    const uint64_t one = 1;
    while (_fd >= 0 && ::write(_fd, &one, sizeof(one)) < 0 && errno == EINTR) {
    }
}

void TConnectionWatch::StopSignal::clear()
{
    // One read resets the whole count, however often raise ran.
    uint64_t count = 0;
    while (_fd >= 0 && ::read(_fd, &count, sizeof(count)) < 0 && errno == EINTR) {
    }
}

TConnectionWatch::TConnectionWatch(int listener, const StopSignal& stop)
    : _epoll(::epoll_create1(EPOLL_CLOEXEC)), _stop(stop._fd), _listener(listener)
{
    if (_epoll < 0)
        return;
    epoll_event arrival{};
    arrival.events = EPOLLIN | EPOLLEXCLUSIVE;
    arrival.data.fd = listener;
    epoll_event stopped{};
    stopped.events = EPOLLIN;
    stopped.data.fd = _stop;
    bool added = listener >= 0 && _stop >= 0 && ::epoll_ctl(_epoll, EPOLL_CTL_ADD, _stop, &stopped) == 0;
    if (added && ::epoll_ctl(_epoll, EPOLL_CTL_ADD, listener, &arrival) != 0) {
        // A kernel without exclusive waits wakes every waiting worker instead.
        arrival.events = EPOLLIN;
        added = errno == EINVAL && ::epoll_ctl(_epoll, EPOLL_CTL_ADD, listener, &arrival) == 0;
    }
    if (!added) {
        ::close(_epoll);
        _epoll = -1;
    }
}

TConnectionWatch::~TConnectionWatch()
{
    _lingering.clear();
    if (_epoll >= 0)
        ::close(_epoll);
}

void TConnectionWatch::linger(std::unique_ptr<TSocket> connection, int64_t wait)
{
    if (!connection)
        return;
    const int descriptor = connection->descriptor();
    epoll_event readable{};
    readable.events = EPOLLIN | EPOLLRDHUP;
    readable.data.fd = descriptor;
    if (descriptor < 0 || _epoll < 0 || ::epoll_ctl(_epoll, EPOLL_CTL_ADD, descriptor, &readable) != 0) {
        // Nobody to wait here: waited for on the spot.
        connection->closeAfterPeer(wait);
        return;
    }
    _lingering.push_back(Lingering{std::move(connection), descriptor, steadyMicros() + wait, 0});
}

void TConnectionWatch::drop(std::size_t index)
{
    Lingering& entry = _lingering[index];
    // Taken out of the set before the descriptor can be reused.
    ::epoll_ctl(_epoll, EPOLL_CTL_DEL, entry.descriptor, nullptr);
    entry.connection->close();
    // The last entry fills the gap, so a loop over the list must look at this index again.
    _lingering[index] = std::move(_lingering.back());
    _lingering.pop_back();
}

int64_t TConnectionWatch::closeOverdue(int64_t now)
{
    int64_t next = -1;
    for (std::size_t i = 0; i < _lingering.size();) {
        const int64_t left = _lingering[i].deadline - now;
        if (left <= 0) {
            // i stays, as drop put another entry here. With 0, 500 and 200 left, the first is
            // dropped, 200 takes its place, and 200 is returned.
            drop(i);
            continue;
        }
        next = next < 0 ? left : std::min(next, left);
        ++i;
    }
    return next;
}

void TConnectionWatch::readLingering(int descriptor)
{
    for (std::size_t i = 0; i < _lingering.size(); ++i) {
        Lingering& entry = _lingering[i];
        if (entry.descriptor != descriptor)
            continue;
        switch (entry.connection->discardUntilPeerEnd(entry.discarded)) {
        case TSocket::PeerEnd::Open:
            return;
        case TSocket::PeerEnd::Closed:
            // Its descriptor is gone, and with it its place in the set.
            _lingering[i] = std::move(_lingering.back());
            _lingering.pop_back();
            return;
        case TSocket::PeerEnd::GiveUp:
            drop(i);
            return;
        }
    }
}

TConnectionWatch::Event TConnectionWatch::wait(int64_t timeout)
{
    if (_epoll < 0)
        return Failed;
    const int64_t start = steadyMicros();
    for (;;) {
        const int64_t now = steadyMicros();
        const int64_t left = timeout < 0 ? -1 : std::max<int64_t>(0, start + timeout - now);
        const int64_t nextDeadline = closeOverdue(now);
        // The sooner of the caller's limit and the next deadline, -1 meaning none. With 5000 left
        // and a deadline in 1200, epoll waits 2 ms at most, then the next round closes that
        // connection and waits on.
        const int64_t limit = nextDeadline < 0 ? left : left < 0 ? nextDeadline : std::min(left, nextDeadline);
        epoll_event events[16];
        const int ready = ::epoll_wait(_epoll, events, 16, epollLimit(limit));
        if (ready < 0 && errno != EINTR)
            return Failed;
        bool arrival = false;
        bool stopped = false;
        // The whole batch is handled before returning, so lingering connections are served even
        // beside a stop or an arrival. After EINTR, ready is -1 and nothing is read.
        for (int i = 0; i < ready; ++i) {
            const int descriptor = events[i].data.fd;
            if (descriptor == _stop)
                stopped = true;
            else if (descriptor == _listener)
                arrival = true;
            else
                readLingering(descriptor);
        }
        // A stop outranks an arrival in the same batch.
        if (stopped)
            return Stopped;
        if (arrival)
            return Arrival;
        if (timeout >= 0 && steadyMicros() - start >= timeout)
            return TimedOut;
    }
}
