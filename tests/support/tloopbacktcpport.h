#pragma once
#include <cstdint>

// A TCP port on 127.0.0.1 that a test holds: listening while the object
// lives. Chosen above the kernel's range of ephemeral ports where one is free.
class TLoopbackTcpPort
{
public:
    TLoopbackTcpPort();
    ~TLoopbackTcpPort();
    TLoopbackTcpPort(const TLoopbackTcpPort&) = delete;
    TLoopbackTcpPort& operator=(const TLoopbackTcpPort&) = delete;

    // 0 when no port could be had.
    uint16_t port() const { return _port; }

    // A port chosen as above, free again when this returns.
    static uint16_t freePort();
    // Whether something accepts connections on 127.0.0.1 at port.
    static bool accepts(uint16_t port);

private:
    int _fd;
    uint16_t _port = 0;
};
