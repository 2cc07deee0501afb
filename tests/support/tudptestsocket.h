#pragma once
#include <cstdint>

// A UDP socket of a test, closed with it.
class TUdpTestSocket
{
public:
    // Bound to port (0: a free one) on the dotted address.
    TUdpTestSocket(const char* address, uint16_t port);
    ~TUdpTestSocket();
    TUdpTestSocket(const TUdpTestSocket&) = delete;
    TUdpTestSocket& operator=(const TUdpTestSocket&) = delete;

    bool bound() const { return _bound; }
    int fd() const { return _fd; }
    uint16_t port() const;

    // A port P of the system's choosing with P + 1 free too, on any address.
    static uint16_t freePortPair();

private:
    const int _fd;
    bool _bound = false;
};
