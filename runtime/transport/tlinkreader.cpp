/*
 * Runs one thread that polls a wake descriptor, the listening socket and the accepted connections,
 * and cuts the bytes it reads into NUL-ended messages. Accepted sockets pass an owner check in
 * take, then readSome fills their text and handOn moves whole messages into a bounded queue that
 * next empties on the delivering thread. The queue and the stop, interrupt and failure flags are
 * shared under one mutex, while the connection list belongs to the reading thread until stop has
 * joined it. A full queue makes the reader rest, and next wakes it through the eventfd once there
 * is room.
 */
#include "transport/tlinkreader.h"

#include "base/tfatalexceptionfilter.h"
#include "base/ttimings.h"
#include "command/ttransportrx.h"
#include "platform/tloopbackpeer.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <system_error>

namespace {
// How much one connection may read before the others get their turn.
const std::size_t kReadTurn = 256 * 1024;

// Microseconds of the steady clock, so a change of the wall clock neither expires nor extends a
// connection's deadline.
int64_t steadyNow()
{
    return std::chrono::duration_cast<std::chrono::microseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// "address:port" of the connecting end, for the log.
std::string peerAddressOf(int fd)
{
    sockaddr_storage peer{};
    socklen_t length = sizeof(peer);
    char text[INET6_ADDRSTRLEN] = "?";
    if (fd < 0 || ::getpeername(fd, reinterpret_cast<sockaddr*>(&peer), &length) != 0)
        return text;
    if (peer.ss_family == AF_INET) {
        const auto& address = reinterpret_cast<const sockaddr_in&>(peer);
        ::inet_ntop(AF_INET, &address.sin_addr, text, sizeof(text));
        return std::string(text) + ":" + std::to_string(ntohs(address.sin_port));
    }
    if (peer.ss_family == AF_INET6) {
        const auto& address = reinterpret_cast<const sockaddr_in6&>(peer);
        ::inet_ntop(AF_INET6, &address.sin6_addr, text, sizeof(text));
        return std::string(text) + ":" + std::to_string(ntohs(address.sin6_port));
    }
    return text;
}
}

// The descriptor is read from the member _listener, because the parameter has been moved from by
// then. The eventfd is non-blocking, so neither a write to it nor a read of it can hold up a
// thread.
TLinkReader::TLinkReader(std::shared_ptr<TSocket> listener, const TLoggerPtr& logger, TLinkJunk& junk)
    : _listener(std::move(listener)), _listenerFd(_listener ? _listener->descriptor() : -1), _logger(logger),
      _junk(junk), _wake(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK))
{
}

TLinkReader::~TLinkReader()
{
    stop();
    if (_wake >= 0)
        ::close(_wake);
}

void TLinkReader::stop()
{
    std::thread thread;
    {
        std::lock_guard<std::mutex> guard(_mutex);
        _stop = true;
        // Swapping the thread out under the lock lets just one of several stop calls join it. The
        // join itself must come after the lock is released, because run takes the same mutex to
        // see _stop.
        thread.swap(_thread);
    }
    _changed.notify_all();
    // The reader may sit in poll with no time limit, where the condition variable does not reach
    // it; the eventfd does.
    if (_wake >= 0) {
        const uint64_t one = 1;
        [[maybe_unused]] const ssize_t written = ::write(_wake, &one, sizeof(one));
    }
    // The connections go with the thread that read them.
    if (thread.joinable()) {
        thread.join();
        // Cleared after the join, since until then the reader may be using the list without a
        // lock.
        _connections.clear();
    }
}

bool TLinkReader::start()
{
    std::lock_guard<std::mutex> guard(_mutex);
    if (_thread.joinable())
        return true;
    // _stop is never reset, so a reader that was stopped cannot be started again.
    if (_stop || _wake < 0 || _listenerFd < 0)
        return false;
    try {
        _thread = std::thread([this] {
            // An exception that left the thread's function would end the process through
            // std::terminate, so it is caught here and reported.
            try {
                run();
            } catch (...) {
                TFatalExceptionFilter::reportCurrentException();
            }
        });
    } catch (const std::system_error&) {
        LOG4CXX_ERROR(_logger, "no thread to read connections");
        return false;
    }
    return true;
}

TLinkReader::Next TLinkReader::next(std::string& message)
{
    std::unique_lock<std::mutex> guard(_mutex);
    _changed.wait(guard, [this] { return _interrupted || _stop || _failed || !_messages.empty(); });
    if (_interrupted || _stop)
        return Next::Interrupted;
    // Neither interrupted nor stopped, an empty queue can only mean _failed. Messages read before
    // the failure are therefore delivered first, and Failed comes after the last of them.
    if (_messages.empty())
        return Next::Failed;
    // Noted before the pop: just the step from 16 waiting messages to 15 has to wake the reader,
    // the others save the write.
    const bool wasFull = _messages.size() >= MaxQueued;
    message = std::move(_messages.front());
    _messages.pop_front();
    guard.unlock();
    // The reader rests while the queue is full: it may read again.
    if (wasFull) {
        const uint64_t one = 1;
        [[maybe_unused]] const ssize_t written = ::write(_wake, &one, sizeof(one));
    }
    return Next::Message;
}

void TLinkReader::interrupt()
{
    {
        std::lock_guard<std::mutex> guard(_mutex);
        _interrupted = true;
    }
    _changed.notify_all();
}

// Only the reader's thread adds messages, through handOn, and next only removes them. Room seen by
// queueFull is therefore still there when this runs, and MaxQueued holds although the two take the
// lock separately.
void TLinkReader::queue(std::string message)
{
    {
        std::lock_guard<std::mutex> guard(_mutex);
        _messages.push_back(std::move(message));
    }
    _changed.notify_all();
}

bool TLinkReader::queueFull()
{
    return waiting() >= MaxQueued;
}

std::size_t TLinkReader::waiting()
{
    std::lock_guard<std::mutex> guard(_mutex);
    return _messages.size();
}

void TLinkReader::run()
{
    const int64_t readTimeout = TTimings::get(TTimings::MessageReadTimeout);
    std::vector<pollfd> polled;
    for (;;) {
        {
            std::lock_guard<std::mutex> guard(_mutex);
            if (_stop)
                return;
        }
        // Whole messages a full queue left in a connection go first: their
        // sender may have nothing more to write.
        bool resting = queueFull();
        // Stops at the first connection that still has whole messages when the queue is full; the
        // rest of the pass then reads from none of them.
        for (std::size_t i = 0; i < _connections.size() && !resting; ++i)
            resting = !handOn(_connections[i]);
        int64_t now = steadyNow();
        polled.clear();
        polled.push_back(pollfd{_wake, POLLIN, 0});
        polled.push_back(pollfd{_listenerFd, POLLIN, 0});
        // Stays -1, poll's wait without limit, when no connection has a deadline to watch: there
        // is none, or the reader rests.
        int64_t wait = -1;
        for (Connection& connection : _connections) {
            if (resting) {
                // The wait is the delivering thread's, not the sender's.
                connection.deadline = now + readTimeout;
                continue;
            }
            polled.push_back(pollfd{connection.fd, POLLIN, 0});
            const int64_t left = std::max<int64_t>(0, connection.deadline - now);
            wait = wait < 0 ? left : std::min(wait, left);
        }
        // Rounded up to whole milliseconds: 1500 microseconds left give 2. Rounding down would
        // turn the last part of a millisecond into 0 and make the loop spin until the deadline.
        const int timeout = wait < 0 ? -1 : static_cast<int>((wait + 999) / 1000);
        const int ready = ::poll(polled.data(), polled.size(), timeout);
        if (ready < 0 && errno != EINTR) {
            LOG4CXX_ERROR(_logger, "waiting for connections failed: errno " << errno);
            break;
        }
        if (ready < 0)
            continue;
        // Reading sets the eventfd's count back to zero; left unread, it would make the next poll
        // return at once.
        if (polled[0].revents) {
            uint64_t count = 0;
            [[maybe_unused]] const ssize_t got = ::read(_wake, &count, sizeof(count));
        }
        // The connections first: taking new ones appends to them.
        now = steadyNow();
        // Entries 0 and 1 are the eventfd and the listener, so polled[2 + i] belongs to
        // _connections[i]. While resting no connection was added to polled, and none may be looked
        // up there.
        const std::size_t reading = resting ? 0 : polled.size() - 2;
        // Runs backwards so that an erase shifts only connections already handled, and the lower
        // indexes still match their poll entries.
        for (std::size_t i = reading; i-- > 0;) {
            Connection& connection = _connections[i];
            bool keep = true;
            if (polled[2 + i].revents) {
                keep = readSome(connection, now);
            } else if (now >= connection.deadline) {
                LOG4CXX_DEBUG(_logger, "connection from " << connection.peer
                                       << " dropped: no more of its message within the read time-out");
                keep = false;
            }
            if (!keep)
                _connections.erase(_connections.begin() + static_cast<std::ptrdiff_t>(i));
        }
        if (polled[1].revents && !acceptWaiting())
            break;
    }
    // Whatever was read in whole still goes out before the failure.
    {
        std::lock_guard<std::mutex> guard(_mutex);
        _failed = true;
    }
    _changed.notify_all();
}

bool TLinkReader::acceptWaiting()
{
    // A bounded turn: the connections being read are not kept waiting.
    for (std::size_t turn = 0; turn < MaxConnections; ++turn) {
        apr_status_t status = APR_SUCCESS;
        std::unique_ptr<TSocket> socket = _listener->acceptOne(status);
        if (socket) {
            take(std::move(socket));
            continue;
        }
        if (APR_STATUS_IS_EAGAIN(status))
            return true;
        // The peer gave up before it was accepted, or a signal came in between: this says nothing
        // against the listener, so the next one is tried.
        if (APR_STATUS_IS_ECONNABORTED(status) || APR_STATUS_IS_EINTR(status))
            continue;
        LOG4CXX_ERROR(_logger, "unable to accept connections: status " << status);
        return false;
    }
    return true;
}

void TLinkReader::take(std::unique_ptr<TSocket> socket)
{
    const int fd = socket->descriptor();
    uid_t uid = 0;
    const TLoopbackPeer::Sender sender = TLoopbackPeer::senderOf(fd, uid);
    // The uid is compared only when the sender is Owned. Returning here destroys the socket
    // object, this function being its owner.
    if (sender != TLoopbackPeer::Sender::Owned || uid != ::geteuid()) {
        // Closed unread: nothing of it is taken for a message.
        _refusals.note([&](const TThrottledLine::Since& since) {
            LOG4CXX_WARN(_logger, "connection from " << peerAddressOf(fd)
                                  << (sender == TLoopbackPeer::Sender::Closed
                                          ? " refused: its sender has closed it already, so whose it was cannot be told"
                                          : " refused: not of this user")
                                  << since);
        });
        return;
    }
    if (_connections.size() >= MaxConnections) {
        _refusals.note([&](const TThrottledLine::Since& since) {
            LOG4CXX_WARN(_logger, "connection from " << peerAddressOf(fd) << " refused: " << MaxConnections
                                  << " connections are being read already" << since);
        });
        return;
    }
    // The accepted connection is read: only this user's come this far.
    LOG4CXX_TRACE(_logger, "accept callback hit");
    // The plain descriptor stays usable as long as the entry's socket lives, so both are kept and
    // dropped together.
    _connections.push_back(Connection{std::move(socket), fd, peerAddressOf(fd), std::string(), 0,
                                      steadyNow() + TTimings::get(TTimings::MessageReadTimeout)});
}

bool TLinkReader::handOn(Connection& connection)
{
    std::string& text = connection.text;
    std::size_t begin = 0;
    bool room = true;
    // Starts where the last search ended, so a large message arriving in pieces is not searched
    // from its first byte each time.
    std::string::size_type end = text.find('\0', connection.scanned);
    for (; end != std::string::npos; end = text.find('\0', begin)) {
        const char* message = text.data() + begin;
        const std::size_t length = end + 1 - begin;
        if (_junk.drop(message, length)) {
            // Told in the junk line; it takes no place in the queue.
        } else if (queueFull()) {
            // The message that found no room stays in the text from begin on, and a later handOn
            // offers it to the junk rule again.
            room = false;
            break;
        } else {
            // A large message alone in the text is not copied.
            if (begin == 0 && length == text.size()) {
                // Here begin is 0, and clear gives the moved-from string a known empty state, so
                // the erase and the size below work on an empty text.
                queue(std::move(text));
                text.clear();
                break;
            }
            queue(text.substr(begin, length));
        }
        begin = end + 1;
    }
    text.erase(0, begin);
    // With "A\0B\0C" and room for both messages, "C" remains and scanned is 1. With room for one,
    // "B\0C" remains and scanned must be 0, or the NUL after B would be passed over.
    connection.scanned = room ? text.size() : 0;
    return room;
}

bool TLinkReader::readSome(Connection& connection, int64_t now)
{
    // Whole messages from earlier reads go first. If they do not fit, nothing more is read, and
    // true keeps the connection for a later pass.
    if (!handOn(connection))
        return true;
    char buffer[16384];
    std::size_t turn = 0;
    // Ends a turn after 256 KB, which is 16 full buffers. Bytes still in the socket make the next
    // poll report it again.
    while (turn < kReadTurn) {
        const ssize_t got = ::recv(connection.fd, buffer, sizeof(buffer), MSG_DONTWAIT);
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
            return true;
        if (got <= 0) {
            // The sender has ended (or the connection failed): a message it
            // broke off costs only that message.
            if (!connection.text.empty())
                LOG4CXX_DEBUG(_logger, "connection from " << connection.peer << " ended inside a message");
            return false;
        }
        turn += static_cast<std::size_t>(got);
        // Any byte received renews the deadline, which thus limits the silence between bytes and
        // not the time a whole message takes.
        connection.deadline = now + TTimings::get(TTimings::MessageReadTimeout);
        connection.text.append(buffer, static_cast<std::size_t>(got));
        // The rest waits in the text until the queue has room again.
        if (!handOn(connection))
            return true;
        // handOn has just taken all whole messages out, so what is measured is a single unfinished
        // message, not several small ones that came together.
        if (connection.text.size() > TTransportRx::maxMessageSize()) {
            LOG4CXX_WARN(_logger, "connection from " << connection.peer << " dropped: message above "
                                  << TTransportRx::maxMessageSize() << " bytes");
            return false;
        }
    }
    return true;
}
