#include "tloopbacktcpport.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {
sockaddr_in loopback(uint16_t port)
{
    sockaddr_in at{};
    at.sin_family = AF_INET;
    at.sin_port = htons(port);
    at.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return at;
}
}

TLoopbackTcpPort::TLoopbackTcpPort() : _fd(::socket(AF_INET, SOCK_STREAM, 0))
{
    sockaddr_in at = loopback(0);
    socklen_t size = sizeof at;
    if (_fd >= 0 && ::bind(_fd, reinterpret_cast<sockaddr*>(&at), sizeof at) == 0 && ::listen(_fd, 1) == 0 &&
        ::getsockname(_fd, reinterpret_cast<sockaddr*>(&at), &size) == 0)
        _port = ntohs(at.sin_port);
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
