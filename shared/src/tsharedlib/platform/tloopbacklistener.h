#pragma once
#include <cstdint>

// Stand-in of the platform's look-up of who owns a local listening socket:
// whether every socket listening on the loopback port (IPv4, or IPv6 any or
// mapped loopback) belongs to this process's (effective) user, as the
// kernel's socket table tells. False when none listens or the table cannot
// be read. Asked before connecting: a sender may close its listener as soon
// as it has written.
class TLoopbackListener
{
public:
    static bool isSameUser(uint16_t port);
};
