/*
 * Opens and binds an IPv4 UDP socket in the constructor and closes it in the destructor. A failed
 * step does not throw but leaves bound() false.
 */
#include "tudptestsocket.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

TUdpTestSocket::TUdpTestSocket(const char* address, uint16_t port) : _fd(::socket(AF_INET, SOCK_DGRAM, 0))
{
    sockaddr_in at{};
    at.sin_family = AF_INET;
    at.sin_port = htons(port);
    _bound = _fd >= 0 && ::inet_pton(AF_INET, address, &at.sin_addr) == 1
        && ::bind(_fd, reinterpret_cast<sockaddr*>(&at), sizeof at) == 0;
}

TUdpTestSocket::~TUdpTestSocket()
{
    if (_fd >= 0)
        ::close(_fd);
}

uint16_t TUdpTestSocket::port() const
{
    sockaddr_in at{};
    socklen_t size = sizeof at;
    ::getsockname(_fd, reinterpret_cast<sockaddr*>(&at), &size);
    return ntohs(at.sin_port);
}

uint16_t TUdpTestSocket::freePortPair()
{
    for (int attempt = 0; attempt < 100; ++attempt) {
        TUdpTestSocket first("0.0.0.0", 0);
        const uint16_t port = first.port();
        // Port 65535 has no successor: 65536 cast to 16 bits is 0, which asks for a free port and
        // would pass as a pair.
        if (first.bound() && port < 65535 && TUdpTestSocket("0.0.0.0", static_cast<uint16_t>(port + 1)).bound())
            return port;
    }
    return 0;
}
