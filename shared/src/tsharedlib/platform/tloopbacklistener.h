#pragma once
#include <cstdint>

// Stand-in of the platform's look-up of who owns a local listening socket:
// whether every socket listening on the loopback port (IPv4, or IPv6 any or
// mapped loopback) belongs to this process's (effective) user, as the
// kernel's socket table tells. Asked before connecting: a sender may close
// its listener as soon as it has written.
class TLoopbackListener
{
public:
    // Who listens there: only this user's sockets, none at all, one of
    // another user among them, or not known (the table could not be read).
    enum class Owner { ThisUser, Nobody, OtherUser, Unknown };
    static Owner ownerOf(uint16_t port);
    static bool isSameUser(uint16_t port) { return ownerOf(port) == Owner::ThisUser; }
};
