/*
 * Holds a fixed number of TCP connections from chosen loopback addresses to one local port and
 * replaces each one that ends. The constructor lays out one source address per slot, then starts
 * the thread; from there _Run alone touches the sockets until the destructor has joined it. The
 * count of ends belongs to the caller, so several objects can work towards one goal.
 */
#include "p2psilentchurn.h"

#include <arpa/inet.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>

P2PSilentChurn::P2PSilentChurn(const std::vector<std::string>& addresses, int port, size_t each,
                               std::atomic<long>& closed, long goal)
    : _closed(closed), _goal(goal)
{
    _to.sin_family = AF_INET;
    _to.sin_port = htons(static_cast<uint16_t>(port));
    _to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    for (const std::string& address : addresses) {
        sockaddr_in from{};
        from.sin_family = AF_INET;
        ::inet_pton(AF_INET, address.c_str(), &from.sin_addr);
        // With two addresses and each = 3, slots 0 to 2 get the first address and 3 to 5 the
        // second.
        _from.insert(_from.end(), each, from);
    }
    _open.resize(_from.size());
    _thread = std::thread([this] { _Run(); });
}

P2PSilentChurn::~P2PSilentChurn()
{
    _stop = true;
    _thread.join();
    for (const pollfd& each : _open)
        if (each.fd >= 0)
            ::close(each.fd);
}

std::vector<std::string> P2PSilentChurn::addresses(int first, int count)
{
    std::vector<std::string> made;
    for (int n = first; n < first + count; ++n)
        made.push_back("127.0.0." + std::to_string(n));
    return made;
}

int P2PSilentChurn::_Connect(const sockaddr_in& from)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0)
        return -1;
    // The port in from is 0, so the kernel picks the source port.
    if (::bind(fd, reinterpret_cast<const sockaddr*>(&from), sizeof from) != 0 ||
        (::connect(fd, reinterpret_cast<const sockaddr*>(&_to), sizeof _to) != 0 && errno != EINPROGRESS)) {
        ::close(fd);
        return -1;
    }
    return fd;
}

void P2PSilentChurn::_Run()
{
    // Fills every slot before looking at _stop: resize left fd 0 in them, which the destructor
    // would otherwise close.
    for (size_t at = 0; at < _open.size(); ++at)
        _open[at] = pollfd{_Connect(_from[at]), POLLIN, 0};
    char buffer[4096];
    while (!_stop && _closed < _goal) {
        if (::poll(_open.data(), _open.size(), 50) < 0 && errno != EINTR)
            break;
        for (size_t at = 0; at < _open.size(); ++at) {
            pollfd& each = _open[at];
            if (each.fd >= 0) {
                if (!(each.revents & (POLLIN | POLLHUP | POLLERR)))
                    continue;
                const ssize_t got = ::recv(each.fd, buffer, sizeof buffer, 0);
                // Zero is the end of the stream; other errors, a failed connect among them, count
                // as a close too.
                if (got > 0 || (got < 0 && errno == EAGAIN))
                    continue;
                ::close(each.fd);
                ++_closed;
            }
            // One that could not even be opened (no port left for now) is
            // tried again at the next round.
            each = pollfd{_Connect(_from[at]), POLLIN, 0};
        }
    }
}
