#include "tloopbacktcpport.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <fstream>
#include <random>

namespace {
sockaddr_in loopback(uint16_t port)
{
    sockaddr_in at{};
    at.sin_family = AF_INET;
    at.sin_port = htons(port);
    at.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return at;
}

// A port from the kernel's ephemeral range can be taken at any moment, or
// held in TIME_WAIT, by an outgoing connection elsewhere on the machine (a
// flood of another test beside this one): a test that lets its port go for
// a program to listen on would lose it. The ports above the range are
// chosen at random instead, as tests/support/free_port.py does.
bool bindAbove(int fd, uint16_t& port)
{
    std::ifstream range("/proc/sys/net/ipv4/ip_local_port_range");
    int low = 0, high = 0;
    if (!(range >> low >> high))
        return false;
    const int first = high < 65000 ? high + 1 : 1024;
    const int last = high < 65000 ? 65535 : low - 1;
    std::mt19937 random{std::random_device{}()};
    std::uniform_int_distribution<int> pick(first, last);
    for (int n = 0; n < 500; ++n) {
        const auto candidate = static_cast<uint16_t>(pick(random));
        sockaddr_in at = loopback(candidate);
        if (::bind(fd, reinterpret_cast<sockaddr*>(&at), sizeof at) == 0) {
            port = candidate;
            return true;
        }
    }
    return false;
}

// The system's choice, where no port above the range is free.
bool bindAny(int fd, uint16_t& port)
{
    sockaddr_in at = loopback(0);
    socklen_t size = sizeof at;
    if (::bind(fd, reinterpret_cast<sockaddr*>(&at), sizeof at) != 0 ||
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&at), &size) != 0)
        return false;
    port = ntohs(at.sin_port);
    return port != 0;
}
}

TLoopbackTcpPort::TLoopbackTcpPort() : _fd(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0))
{
    uint16_t port = 0;
    if (_fd >= 0 && (bindAbove(_fd, port) || bindAny(_fd, port)) && ::listen(_fd, 1) == 0)
        _port = port;
}

TLoopbackTcpPort::~TLoopbackTcpPort()
{
    if (_fd >= 0)
        ::close(_fd);
}

uint16_t TLoopbackTcpPort::freePort()
{
    return TLoopbackTcpPort().port();
}

bool TLoopbackTcpPort::accepts(uint16_t port)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    if (fd < 0)
        return false;
    const sockaddr_in at = loopback(port);
    const bool connected = ::connect(fd, reinterpret_cast<const sockaddr*>(&at), sizeof at) == 0;
    ::close(fd);
    return connected;
}
