#pragma once
#include <sys/socket.h>
#include <sys/types.h>

// Stand-in of the platform's check of who is at the other end of a local
// connection: for an accepted TCP connection on the loopback (IPv4 or IPv6),
// the user that owns the connecting socket.
//
// The kernel is asked for exactly one socket: the one whose own address and
// port are the connection's peer address and port and whose remote address
// and port are the connection's local ones, in the established state or
// half-closed by its still-running owner (FIN_WAIT1/2 with an inode) (the
// socket-diagnostics netlink interface, one request and one answer, however
// many sockets the machine has). A socket of another address, of another
// state (a closed one in TIME_WAIT, or one its process has closed, has no
// owner), or no answer at all is never taken for the peer.
class TLoopbackPeer
{
public:
    // What the kernel tells of the connecting socket. Owned: its owner is
    // known. Closed: the exact connection is there, but its sender has closed
    // its socket (orphaned, or in TIME_WAIT): nobody owns it any more, and
    // the kernel keeps no record of who did. Unknown: nothing found.
    enum class Sender { Owned, Closed, Unknown };
    // uid is set only for Owned.
    static Sender senderOf(int fd, uid_t& uid);
    // True and the owner's uid when the peer socket is found.
    static bool ownerUid(int fd, uid_t& uid);
    // Whether the peer socket belongs to this process's (effective) user;
    // false when it cannot be told.
    static bool isSameUser(int fd);
    // The same for a connection whose two ends the caller already holds as
    // the kernel gave them (its own bound address, the peer's from accept):
    // a sockaddr_in or sockaddr_in6 each, as its family says. Not looked up
    // again on the socket.
    static bool ownerUid(const sockaddr& local, const sockaddr& peer, uid_t& uid);
    static bool isSameUser(const sockaddr& local, const sockaddr& peer);
};
