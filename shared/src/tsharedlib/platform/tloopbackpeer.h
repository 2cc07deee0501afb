#pragma once
#include <sys/types.h>

// Stand-in of the platform's check of who is at the other end of a local
// connection: for an accepted TCP connection on the IPv4 loopback, the user
// that owns the connecting socket, read from the kernel's socket table.
class TLoopbackPeer
{
public:
    // True and the owner's uid when the peer socket is found.
    static bool ownerUid(int fd, uid_t& uid);
    // Whether the peer socket belongs to this process's user.
    static bool isSameUser(int fd);
};
