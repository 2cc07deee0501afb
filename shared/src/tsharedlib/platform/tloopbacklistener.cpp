/*
 * Tells whose sockets listen on a loopback port by reading the kernel's socket table over netlink.
 * ownerOf runs listenersOfFamily for IPv4 and then for IPv6, both adding to the same two counters,
 * and weighs the counts at the end. A failure in either family gives Unknown, whatever was counted
 * before.
 */
#include "platform/tloopbacklistener.h"

#include "platform/tsockdiagsocket.h"

#include <arpa/inet.h>

#include <cerrno>
#include <cstring>

namespace {

const unsigned kListenState = 10;  // include/net/tcp_states.h

// An address on which a connection to 127.0.0.1 can arrive.
bool takesLoopback(int family, const __be32* address)
{
    const uint32_t loopback = htonl(INADDR_LOOPBACK);
    if (family == AF_INET)
        return address[0] == 0 || address[0] == loopback;
    const unsigned char* bytes = reinterpret_cast<const unsigned char*>(address);
    static const unsigned char any[16] = {};
    static const unsigned char mapped[12] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xff, 0xff};
    return std::memcmp(bytes, any, 16) == 0 ||
           (std::memcmp(bytes, mapped, 12) == 0 && std::memcmp(bytes + 12, &loopback, 4) == 0);
}

// Counts the family's listeners on the port, this user's and the others';
// false when the table cannot be read.
bool listenersOfFamily(int family, uint16_t port, int& mine, int& others)
{
    TSockDiagSocket netlink;
    if (netlink.fd() < 0 || !netlink.send(TSockDiagSocket::request(family, 1u << kListenState, true)))
        return false;
    alignas(nlmsghdr) char answer[16384];
    // The answer may span several datagrams, and only NLMSG_DONE ends it with success. A sender
    // with a port id other than 0 is not the kernel.
    for (;;) {
        sockaddr_nl from{};
        socklen_t fromLength = sizeof(from);
        const ssize_t got =
            ::recvfrom(netlink.fd(), answer, sizeof(answer), 0, reinterpret_cast<sockaddr*>(&from), &fromLength);
        if (got <= 0 || from.nl_pid != 0)
            return false;
        int left = static_cast<int>(got);
        for (const nlmsghdr* header = reinterpret_cast<const nlmsghdr*>(answer); NLMSG_OK(header, left);
             header = NLMSG_NEXT(header, left)) {
            if (header->nlmsg_type == NLMSG_DONE)
                return true;
            // An error message from the kernel ends here too, so a refused request gives false and
            // not a count of zero.
            if (header->nlmsg_type != SOCK_DIAG_BY_FAMILY ||
                header->nlmsg_len < NLMSG_LENGTH(sizeof(inet_diag_msg)))
                return false;
            const auto* socket = static_cast<const inet_diag_msg*>(NLMSG_DATA(header));
            if (ntohs(socket->id.idiag_sport) != port || !takesLoopback(family, socket->id.idiag_src))
                continue;
            if (socket->idiag_uid == ::geteuid())
                ++mine;
            else
                ++others;
        }
    }
}

}

TLoopbackListener::Owner TLoopbackListener::ownerOf(uint16_t port)
{
    int mine = 0;
    int others = 0;
    if (!listenersOfFamily(AF_INET, port, mine, others) || !listenersOfFamily(AF_INET6, port, mine, others))
        return Owner::Unknown;
    // One foreign socket outweighs the user's own: mine 2 and others 1 gives OtherUser.
    if (others > 0)
        return Owner::OtherUser;
    return mine > 0 ? Owner::ThisUser : Owner::Nobody;
}
