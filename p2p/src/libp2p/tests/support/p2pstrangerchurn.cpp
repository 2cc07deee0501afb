/*
 * Keeps slots of non-blocking connections to a local port busy, each acting by _kind once it is
 * connected. _Run polls all slots and hands each reported one to _Serve, which finishes the
 * connect, acts and reads; when _Serve returns false, _Run closes the socket, counts the end and
 * reopens the slot, at once or paced by _interval. _Trickle runs after each round. The slot
 * vectors belong to the thread until the destructor has joined it.
 */
#include "p2pstrangerchurn.h"

#include <arpa/inet.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <random>

namespace {
// Two 64-bit draws of 16 hex digits each make a 32-character id, which with its terminator fills
// id. The last byte, \x05, is the one _Trickle holds back.
std::string welcome()
{
    static thread_local std::mt19937_64 random{std::random_device{}()};
    char id[33];
    std::snprintf(id, sizeof id, "%016llx%016llx", static_cast<unsigned long long>(random()),
                  static_cast<unsigned long long>(random()));
    return "<WM><Version>1.0</Version><PeerId>" + std::string(id) + "</PeerId><AV>" +
           std::to_string(1 + random() % 1000000) + "</AV><FDS/></WM>\x05";
}
}

P2PStrangerChurn::P2PStrangerChurn(Kind kind, const std::vector<std::string>& addresses, int port, size_t each,
                                   std::atomic<long>& ended, long goal, std::chrono::microseconds interval)
    : _kind(kind), _ended(ended), _goal(goal), _interval(interval)
{
    _to.sin_family = AF_INET;
    _to.sin_port = htons(static_cast<uint16_t>(port));
    _to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // The addresses in turn, as strangers on many machines open theirs.
    for (size_t n = 0; n < each; ++n)
        for (const std::string& address : addresses) {
            sockaddr_in from{};
            from.sin_family = AF_INET;
            ::inet_pton(AF_INET, address.c_str(), &from.sin_addr);
            _from.push_back(from);
        }
    _open.resize(_from.size());
    _connections.resize(_from.size());
    _thread = std::thread([this] { _Run(); });
}

P2PStrangerChurn::~P2PStrangerChurn()
{
    _stop = true;
    _thread.join();
    for (const pollfd& each : _open)
        if (each.fd >= 0)
            ::close(each.fd);
}

std::vector<std::string> P2PStrangerChurn::addresses(int first, int count)
{
    std::vector<std::string> made;
    for (int n = first; n < first + count; ++n)
        made.push_back("127.0.0." + std::to_string(n));
    return made;
}

int P2PStrangerChurn::_Connect(const sockaddr_in& from)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0)
        return -1;
    if (::bind(fd, reinterpret_cast<const sockaddr*>(&from), sizeof from) != 0 ||
        (::connect(fd, reinterpret_cast<const sockaddr*>(&_to), sizeof _to) != 0 && errno != EINPROGRESS)) {
        ::close(fd);
        return -1;
    }
    return fd;
}

void P2PStrangerChurn::_Open(size_t at)
{
    // POLLOUT reports the end of the connect. A failed _Connect leaves fd -1, which poll ignores.
    _open[at] = pollfd{_Connect(_from[at]), POLLIN | POLLOUT, 0};
    _connections[at] = Connection{};
}

bool P2PStrangerChurn::_Serve(size_t at)
{
    pollfd& each = _open[at];
    Connection& connection = _connections[at];
    if (!connection.connected && (each.revents & (POLLOUT | POLLERR | POLLHUP))) {
        int error = 0;
        socklen_t length = sizeof error;
        // Writable does not mean connected: a failed connect is reported too, and SO_ERROR tells
        // them apart.
        if (::getsockopt(each.fd, SOL_SOCKET, SO_ERROR, &error, &length) != 0 || error != 0)
            return false;
        connection.connected = true;
        // An idle connected socket is nearly always writable, so keeping POLLOUT would make each
        // poll return at once.
        each.events = POLLIN;
        if (_kind == Kind::CloseAtOnce)
            return false;
        if (_kind == Kind::Welcome) {
            const std::string text = welcome();
            ::send(each.fd, text.data(), text.size(), MSG_NOSIGNAL);
        }
    }
    if (!(each.revents & (POLLIN | POLLHUP | POLLERR)) || !connection.connected)
        return true;
    char buffer[4096];
    const ssize_t got = ::recv(each.fd, buffer, sizeof buffer, 0);
    return got > 0 || (got < 0 && errno == EAGAIN);
}

void P2PStrangerChurn::_Trickle()
{
    if (_kind != Kind::Trickle || Clock::now() < _nextTrickle)
        return;
    _nextTrickle = Clock::now() + kTricklePeriod;
    // One text, and so one peer id, serves all trickling connections. The index wraps one short of
    // its size: with 100 bytes, sent = 98 picks byte 98 and sent = 99 picks byte 0 again, so the
    // last byte is never sent.
    static const std::string text = welcome();
    for (size_t at = 0; at < _open.size(); ++at)
        if (_open[at].fd >= 0 && _connections[at].connected &&
            ::send(_open[at].fd, text.data() + _connections[at].sent % (text.size() - 1), 1, MSG_NOSIGNAL) == 1)
            ++_connections[at].sent;
}

void P2PStrangerChurn::_Run()
{
    // Fills every slot, without regard to _interval, before _stop is looked at; the destructor
    // would otherwise close the fd 0 that resize left.
    for (size_t at = 0; at < _open.size(); ++at)
        _Open(at);
    // In milliseconds, from 1 to 50: an interval of 500 us gives 1, 20000 us gives 20, and 200000
    // us or none gives 50.
    const int wait = static_cast<int>(
        _interval.count() > 0 ? std::min<long>(50, std::max<long>(1, _interval.count() / 1000)) : 50);
    while (!_stop && _ended < _goal) {
        if (::poll(_open.data(), _open.size(), wait) < 0 && errno != EINTR)
            break;
        for (size_t at = 0; at < _open.size(); ++at) {
            if (_open[at].fd >= 0) {
                if (_open[at].revents == 0 || _Serve(at))
                    continue;
                ::close(_open[at].fd);
                // The slot may wait several rounds for its turn; -1 keeps it from being polled or
                // closed twice.
                _open[at].fd = -1;
                ++_ended;
            }
            // One that could not even be opened (no port left for now) is
            // tried again at the next round.
            if (_interval.count() == 0) {
                _Open(at);
            } else if (const Clock::time_point now = Clock::now(); now >= _nextOpen) {
                // Limits the catching up after a stall to about ten intervals. With 10 ms and a
                // turn due 500 ms ago, the next is set to now - 100 ms, not now - 490 ms.
                _nextOpen = std::max(_nextOpen + _interval, now - 10 * _interval);
                _Open(at);
            }
        }
        _Trickle();
    }
}
