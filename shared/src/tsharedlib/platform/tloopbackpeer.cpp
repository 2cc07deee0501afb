#include "platform/tloopbackpeer.h"

#include "platform/tsockdiagsocket.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <memory>

namespace {
// The kernel's numbers of the states (include/net/tcp_states.h).
const unsigned char kEstablished = 1;
const unsigned char kFinWait1 = 4;
const unsigned char kFinWait2 = 5;
const unsigned char kTimeWait = 6;
const unsigned char kClosing = 11;

// A sender that has ended its side and waits for ours to close is still
// owned by its process; once closed by its process (orphaned, or kept by the
// kernel in TIME_WAIT) it has no inode and its uid means nothing: the
// kernel no longer knows whose it was.
TLoopbackPeer::Sender senderState(const inet_diag_msg& found)
{
    const unsigned char state = found.idiag_state;
    if (state == kEstablished)
        return TLoopbackPeer::Sender::Owned;
    const bool closing = state == kFinWait1 || state == kFinWait2 || state == kTimeWait || state == kClosing;
    if (!closing)
        return TLoopbackPeer::Sender::Unknown;
    if (found.idiag_inode != 0)
        return state == kFinWait1 || state == kFinWait2 ? TLoopbackPeer::Sender::Owned
                                                        : TLoopbackPeer::Sender::Unknown;
    return TLoopbackPeer::Sender::Closed;
}

// Both ends of a connection in the form the kernel's socket id takes them.
struct Ends
{
    int family = 0;
    uint32_t localAddress[4] = {0, 0, 0, 0};
    uint32_t peerAddress[4] = {0, 0, 0, 0};
    uint16_t localPort = 0;  // network order
    uint16_t peerPort = 0;   // network order
};

bool isMappedIpv4(const in6_addr& address)
{
    static const unsigned char prefix[12] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xff, 0xff};
    return std::memcmp(address.s6_addr, prefix, sizeof(prefix)) == 0;
}

// The ends from the two addresses; each is a sockaddr_in or a sockaddr_in6
// as its family says.
bool endsOf(const sockaddr& local, const sockaddr& peer, Ends& ends)
{
    if (local.sa_family != peer.sa_family)
        return false;
    if (local.sa_family == AF_INET) {
        const auto& l = reinterpret_cast<const sockaddr_in&>(local);
        const auto& p = reinterpret_cast<const sockaddr_in&>(peer);
        ends.family = AF_INET;
        ends.localAddress[0] = l.sin_addr.s_addr;
        ends.peerAddress[0] = p.sin_addr.s_addr;
        ends.localPort = l.sin_port;
        ends.peerPort = p.sin_port;
        return true;
    }
    if (local.sa_family == AF_INET6) {
        const auto& l = reinterpret_cast<const sockaddr_in6&>(local);
        const auto& p = reinterpret_cast<const sockaddr_in6&>(peer);
        ends.localPort = l.sin6_port;
        ends.peerPort = p.sin6_port;
        if (isMappedIpv4(l.sin6_addr) && isMappedIpv4(p.sin6_addr)) {
            // An IPv4 connection on a dual-stack socket: the kernel keeps it
            // under its IPv4 addresses.
            ends.family = AF_INET;
            std::memcpy(&ends.localAddress[0], l.sin6_addr.s6_addr + 12, 4);
            std::memcpy(&ends.peerAddress[0], p.sin6_addr.s6_addr + 12, 4);
            return true;
        }
        ends.family = AF_INET6;
        std::memcpy(ends.localAddress, l.sin6_addr.s6_addr, 16);
        std::memcpy(ends.peerAddress, p.sin6_addr.s6_addr, 16);
        return true;
    }
    return false;
}

bool endsOf(int fd, Ends& ends)
{
    sockaddr_storage local{};
    sockaddr_storage peer{};
    socklen_t length = sizeof(local);
    if (::getsockname(fd, reinterpret_cast<sockaddr*>(&local), &length) != 0)
        return false;
    length = sizeof(peer);
    if (::getpeername(fd, reinterpret_cast<sockaddr*>(&peer), &length) != 0)
        return false;
    return endsOf(reinterpret_cast<const sockaddr&>(local), reinterpret_cast<const sockaddr&>(peer), ends);
}

// Whether an address of the kernel's answer (in the family of the socket it
// describes) is the address wanted; an IPv6 socket may hold an IPv4
// connection under the mapped form of its addresses.
bool sameAddress(int foundFamily, const __be32* found, int family, const uint32_t* wanted)
{
    if (foundFamily == family)
        return std::memcmp(found, wanted, family == AF_INET ? 4 : 16) == 0;
    if (foundFamily == AF_INET6 && family == AF_INET) {
        in6_addr address;
        std::memcpy(address.s6_addr, found, 16);
        return isMappedIpv4(address) && std::memcmp(address.s6_addr + 12, wanted, 4) == 0;
    }
    return false;
}

// One request for the peer socket of the ends and its one answer.
TLoopbackPeer::Sender askOwner(TSockDiagSocket& netlink, const Ends& ends, uid_t& uid)
{
    using Sender = TLoopbackPeer::Sender;
    // The peer's socket: its own end is our peer end, its remote end ours.
    TSockDiagSocket::Request message = TSockDiagSocket::request(
        ends.family,
        (1u << kEstablished) | (1u << kFinWait1) | (1u << kFinWait2) | (1u << kTimeWait) | (1u << kClosing), false);
    inet_diag_sockid& id = message.request.id;
    id.idiag_sport = ends.peerPort;
    id.idiag_dport = ends.localPort;
    std::memcpy(id.idiag_src, ends.peerAddress, sizeof(id.idiag_src));
    std::memcpy(id.idiag_dst, ends.localAddress, sizeof(id.idiag_dst));
    id.idiag_if = 0;
    id.idiag_cookie[0] = INET_DIAG_NOCOOKIE;
    id.idiag_cookie[1] = INET_DIAG_NOCOOKIE;

    if (!netlink.send(message))
        return Sender::Unknown;

    alignas(nlmsghdr) char answer[8192];
    sockaddr_nl from{};
    socklen_t fromLength;
    ssize_t got;
    do {
        fromLength = sizeof(from);
        got = ::recvfrom(netlink.fd(), answer, sizeof(answer), 0, reinterpret_cast<sockaddr*>(&from), &fromLength);
    } while (got < 0 && errno == EINTR);
    // Only the kernel's answer counts.
    if (got <= 0 || fromLength < sizeof(from) || from.nl_family != AF_NETLINK || from.nl_pid != 0)
        return Sender::Unknown;
    const nlmsghdr* header = reinterpret_cast<const nlmsghdr*>(answer);
    int left = static_cast<int>(got);
    if (!NLMSG_OK(header, left) || header->nlmsg_seq != message.header.nlmsg_seq ||
        header->nlmsg_type != SOCK_DIAG_BY_FAMILY ||
        header->nlmsg_len < NLMSG_LENGTH(sizeof(inet_diag_msg)))
        return Sender::Unknown;  // NLMSG_ERROR (no such socket) among others
    const inet_diag_msg* found = static_cast<const inet_diag_msg*>(NLMSG_DATA(header));
    // The kernel's look-up may fall back to a listening socket: only the
    // exact connection counts.
    if (found->id.idiag_sport != ends.peerPort || found->id.idiag_dport != ends.localPort ||
        !sameAddress(found->idiag_family, found->id.idiag_src, ends.family, ends.peerAddress) ||
        !sameAddress(found->idiag_family, found->id.idiag_dst, ends.family, ends.localAddress))
        return Sender::Unknown;
    const Sender sender = senderState(*found);
    if (sender == Sender::Owned)
        uid = static_cast<uid_t>(found->idiag_uid);
    return sender;
}

TLoopbackPeer::Sender senderOfEnds(const Ends& ends, uid_t& uid)
{
    // Kept by each thread between look-ups: a server checks every connection.
    thread_local std::unique_ptr<TSockDiagSocket> netlink;
    if (!netlink)
        netlink = std::make_unique<TSockDiagSocket>();
    const TLoopbackPeer::Sender sender =
        netlink->fd() >= 0 ? askOwner(*netlink, ends, uid) : TLoopbackPeer::Sender::Unknown;
    // An answer may still be on its way after a failed exchange: the next
    // look-up starts on a new socket, where no old answer can be taken for its own.
    if (sender == TLoopbackPeer::Sender::Unknown)
        netlink.reset();
    return sender;
}
}

TLoopbackPeer::Sender TLoopbackPeer::senderOf(int fd, uid_t& uid)
{
    Ends ends;
    return fd >= 0 && endsOf(fd, ends) ? senderOfEnds(ends, uid) : Sender::Unknown;
}

bool TLoopbackPeer::ownerUid(int fd, uid_t& uid)
{
    return senderOf(fd, uid) == Sender::Owned;
}

bool TLoopbackPeer::ownerUid(const sockaddr& local, const sockaddr& peer, uid_t& uid)
{
    Ends ends;
    return endsOf(local, peer, ends) && senderOfEnds(ends, uid) == Sender::Owned;
}

bool TLoopbackPeer::isSameUser(int fd)
{
    uid_t uid;
    return ownerUid(fd, uid) && uid == ::geteuid();
}

bool TLoopbackPeer::isSameUser(const sockaddr& local, const sockaddr& peer)
{
    uid_t uid;
    return ownerUid(local, peer, uid) && uid == ::geteuid();
}
