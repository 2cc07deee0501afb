#include "platform/tloopbackpeer.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <vector>

namespace {
// A listener on a free loopback port; its address in bound when given.
int listenOnLoopback(uint16_t& port, sockaddr_in* bound = nullptr)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof(address);
    if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0 || ::listen(fd, 4) != 0 ||
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0)
        return -1;
    port = ntohs(address.sin_port);
    if (bound)
        *bound = address;
    return fd;
}

int connectTo(uint16_t port)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(port);
    return ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) == 0 ? fd : -1;
}

// A child process of user 65534 (this process runs as root) that connects
// to the port and holds the connection for a second.
pid_t connectAsNobody(uint16_t port)
{
    const pid_t child = ::fork();
    if (child == 0) {
        if (::setuid(65534) != 0)
            _exit(2);
        const int fd = connectTo(port);
        ::sleep(1);
        _exit(fd >= 0 ? 0 : 1);
    }
    return child;
}
}

TEST(LoopbackPeer, TellsTheUserOfTheConnectingSocket)
{
    uint16_t port = 0;
    const int listener = listenOnLoopback(port);
    ASSERT_GE(listener, 0);
    const int client = connectTo(port);
    ASSERT_GE(client, 0);
    const int accepted = ::accept(listener, nullptr, nullptr);
    ASSERT_GE(accepted, 0);
    uid_t uid = 12345;
    EXPECT_TRUE(TLoopbackPeer::ownerUid(accepted, uid));
    EXPECT_EQ(uid, ::geteuid());
    EXPECT_TRUE(TLoopbackPeer::isSameUser(accepted));
    ::close(accepted);
    ::close(client);
    ::close(listener);
    // Not a connected socket: nothing found.
    EXPECT_FALSE(TLoopbackPeer::isSameUser(listener));
}

#include "totheruser.h"

#include <poll.h>

namespace {
uint16_t localPortOf(int fd)
{
    sockaddr_in address{};
    socklen_t length = sizeof(address);
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
    return ntohs(address.sin_port);
}

// Whether fd becomes readable within the limit.
bool readable(int fd, int milliseconds)
{
    pollfd entry{fd, POLLIN, 0};
    return ::poll(&entry, 1, milliseconds) == 1;
}

// A connection of the other user from address:port to the listener, held
// until the test is done with it.
class OtherUsersConnection
{
public:
    OtherUsersConnection(const TOtherUser& user, const char* address, uint16_t port, uint16_t serverPort)
    {
        if (::pipe(_ready) != 0 || ::pipe(_release) != 0)
            return;
        _child = user.start([&] {
            ::close(_ready[0]);
            ::close(_release[1]);
            int fd = TOtherUser::connectFrom(address, port, serverPort);
            // Where the program's user's socket still holds the port, take another address.
            if (fd < 0)
                fd = TOtherUser::connectFrom("127.0.0.3", port, serverPort);
            const char answer = fd >= 0 ? 'c' : 'f';
            if (::write(_ready[1], &answer, 1) != 1)
                return 2;
            char done;
            return ::read(_release[0], &done, 1) >= 0 ? 0 : 3;
        });
        ::close(_ready[1]);
        ::close(_release[0]);
        char answer = 0;
        _connected = readable(_ready[0], 10000) && ::read(_ready[0], &answer, 1) == 1 && answer == 'c';
    }
    ~OtherUsersConnection()
    {
        ::close(_release[1]);
        ::close(_ready[0]);
        TOtherUser::wait(_child);
    }
    bool connected() const { return _connected; }

private:
    int _ready[2] = {-1, -1};
    int _release[2] = {-1, -1};
    pid_t _child = -1;
    bool _connected = false;
};
}

// Another user's socket on another loopback address, or on a port that a
// socket of this user held a moment ago, is never taken for this user's:
// only the exact established connection tells.
TEST(LoopbackPeer, AnotherUsersSocketOnTheSamePortsIsToldApart)
{
    TOtherUser other;
    if (!other.made())
        GTEST_SKIP() << "no second user for this test: " << other.reason();
    uint16_t serverPort = 0;
    const int listener = listenOnLoopback(serverPort);
    ASSERT_GE(listener, 0);

    // Rows of this user with the same two ports come before or after the
    // other user's as the kernel's hash has it: a few tries of each trick.
    for (int attempt = 0; attempt < 6; ++attempt) {
        // 1. This user's connection stays open; the other user takes its
        //    port on 127.0.0.2.
        const int own = connectTo(serverPort);
        ASSERT_GE(own, 0);
        const int ownAccepted = ::accept(listener, nullptr, nullptr);
        ASSERT_GE(ownAccepted, 0);
        const uint16_t port = localPortOf(own);
        {
            OtherUsersConnection foreign(other, "127.0.0.2", port, serverPort);
            ASSERT_TRUE(foreign.connected()) << "attempt " << attempt;
            const int accepted = ::accept(listener, nullptr, nullptr);
            ASSERT_GE(accepted, 0);
            uid_t uid = 0;
            EXPECT_TRUE(TLoopbackPeer::ownerUid(accepted, uid)) << "attempt " << attempt;
            EXPECT_EQ(other.uid(), uid) << "attempt " << attempt;
            EXPECT_FALSE(TLoopbackPeer::isSameUser(accepted)) << "attempt " << attempt;
            EXPECT_TRUE(TLoopbackPeer::isSameUser(ownAccepted)) << "attempt " << attempt;
            ::close(accepted);
        }

        // 2. This user's connection ends (its socket waits in TIME_WAIT,
        //    with no owner); the other user reuses the port at once.
        ::close(own);
        ASSERT_TRUE(readable(ownAccepted, 5000));
        ::close(ownAccepted);
        {
            OtherUsersConnection foreign(other, "127.0.0.1", port, serverPort);
            ASSERT_TRUE(foreign.connected()) << "attempt " << attempt;
            const int accepted = ::accept(listener, nullptr, nullptr);
            ASSERT_GE(accepted, 0);
            EXPECT_FALSE(TLoopbackPeer::isSameUser(accepted)) << "attempt " << attempt;
            ::close(accepted);
        }
    }

    // 3. The other user's sender writes and closes at once: the kernel keeps
    //    no owner of a closed socket, of the other user's as of this
    //    user's; a sender is told apart only while it holds its socket.
    const pid_t child = other.start([&] {
        const int fd = TOtherUser::connectFrom("127.0.0.1", 0, serverPort);
        if (fd < 0 || ::send(fd, "x", 1, MSG_NOSIGNAL) != 1)
            return 1;
        ::close(fd);
        return 0;
    });
    ASSERT_EQ(0, TOtherUser::wait(child));
    const int accepted = ::accept(listener, nullptr, nullptr);
    ASSERT_GE(accepted, 0);
    uid_t uid = 0;
    EXPECT_EQ(TLoopbackPeer::Sender::Closed, TLoopbackPeer::senderOf(accepted, uid));
    EXPECT_FALSE(TLoopbackPeer::isSameUser(accepted));
    ::close(accepted);
    ::close(listener);
}

TEST(LoopbackPeer, AConnectionWhosePeerHasGoneHasNoOwner)
{
    uint16_t serverPort = 0;
    const int listener = listenOnLoopback(serverPort);
    ASSERT_GE(listener, 0);
    const int client = connectTo(serverPort);
    ASSERT_GE(client, 0);
    const int accepted = ::accept(listener, nullptr, nullptr);
    ASSERT_GE(accepted, 0);
    EXPECT_TRUE(TLoopbackPeer::isSameUser(accepted));
    // The peer closes: its socket is no longer an established one (whatever
    // uid the kernel shows for it).
    ::close(client);
    ASSERT_TRUE(readable(accepted, 5000));
    uid_t uid = 0;
    EXPECT_FALSE(TLoopbackPeer::ownerUid(accepted, uid));
    EXPECT_FALSE(TLoopbackPeer::isSameUser(accepted));
    // The connection is still the kernel's, as one its sender closed.
    EXPECT_EQ(TLoopbackPeer::Sender::Closed, TLoopbackPeer::senderOf(accepted, uid));
    ::close(accepted);
    // Not a connection at all: nothing to tell.
    EXPECT_EQ(TLoopbackPeer::Sender::Unknown, TLoopbackPeer::senderOf(listener, uid));
    ::close(listener);
}

TEST(LoopbackPeer, TellsTheUserOfAnIpv6LoopbackConnection)
{
    const int listener = ::socket(AF_INET6, SOCK_STREAM, 0);
    ASSERT_GE(listener, 0);
    sockaddr_in6 address{};
    address.sin6_family = AF_INET6;
    address.sin6_addr = in6addr_loopback;
    socklen_t length = sizeof(address);
    if (::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0) {
        ::close(listener);
        GTEST_SKIP() << "no IPv6 loopback here";
    }
    ASSERT_EQ(0, ::listen(listener, 4));
    ASSERT_EQ(0, ::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length));
    const int client = ::socket(AF_INET6, SOCK_STREAM, 0);
    ASSERT_EQ(0, ::connect(client, reinterpret_cast<sockaddr*>(&address), sizeof(address)));
    const int accepted = ::accept(listener, nullptr, nullptr);
    ASSERT_GE(accepted, 0);
    uid_t uid = 12345;
    EXPECT_TRUE(TLoopbackPeer::ownerUid(accepted, uid));
    EXPECT_EQ(::geteuid(), uid);
    ::close(accepted);
    ::close(client);
    ::close(listener);
}

// A sender that has ended its side but still holds its socket is its user's;
// one that has closed its socket (no owner any more) is nobody's.
TEST(LoopbackPeer, AHalfClosedPeerIsStillItsOwnersAnOrphanedOneNobodys)
{
    struct Case
    {
        const char* name;
        bool closeEntirely;
        bool owned;
    };
    const Case cases[] = {{"half-closed", false, true}, {"closed by its process", true, false}};
    uint16_t serverPort = 0;
    const int listener = listenOnLoopback(serverPort);
    ASSERT_GE(listener, 0);
    for (const Case& c : cases) {
        int client = connectTo(serverPort);
        ASSERT_GE(client, 0) << c.name;
        const int accepted = ::accept(listener, nullptr, nullptr);
        ASSERT_GE(accepted, 0) << c.name;
        ASSERT_EQ(1, ::send(client, "x", 1, MSG_NOSIGNAL)) << c.name;
        if (c.closeEntirely) {
            ::close(client);
            client = -1;
        } else {
            ASSERT_EQ(0, ::shutdown(client, SHUT_WR)) << c.name;
        }
        // The data and then the end of the stream arrive: the peer's socket
        // has left the established state.
        char byte = 0;
        ASSERT_TRUE(readable(accepted, 5000)) << c.name;
        ASSERT_EQ(1, ::recv(accepted, &byte, 1, 0)) << c.name;
        ASSERT_TRUE(readable(accepted, 5000)) << c.name;
        ASSERT_EQ(0, ::recv(accepted, &byte, 1, 0)) << c.name;
        uid_t uid = 12345;
        EXPECT_EQ(c.owned, TLoopbackPeer::ownerUid(accepted, uid)) << c.name;
        if (c.owned) {
            EXPECT_EQ(::geteuid(), uid) << c.name;
        }
        EXPECT_EQ(c.owned, TLoopbackPeer::isSameUser(accepted)) << c.name;
        EXPECT_EQ(c.owned ? TLoopbackPeer::Sender::Owned : TLoopbackPeer::Sender::Closed,
                  TLoopbackPeer::senderOf(accepted, uid))
            << c.name;
        ::close(accepted);
        if (client >= 0)
            ::close(client);
    }
    ::close(listener);
}

TEST(LoopbackPeer, LookUpsOneAfterAnotherEachTellTheirOwnConnection)
{
    uint16_t serverPort = 0;
    const int listener = listenOnLoopback(serverPort);
    ASSERT_GE(listener, 0);
    const int count = 6;
    std::vector<int> clients;
    std::vector<int> accepted;
    for (int i = 0; i < count; ++i) {
        clients.push_back(connectTo(serverPort));
        ASSERT_GE(clients.back(), 0);
        accepted.push_back(::accept(listener, nullptr, nullptr));
        ASSERT_GE(accepted.back(), 0);
    }
    // Found and not found in turn, twice over: a failed look-up leaves
    // nothing behind that a later one could take for its answer.
    for (int i = 1; i < count; i += 2) {
        ::close(clients[i]);
        ASSERT_TRUE(readable(accepted[i], 5000));
    }
    for (int round = 0; round < 2; ++round)
        for (int i = 0; i < count; ++i)
            EXPECT_EQ(i % 2 == 0, TLoopbackPeer::isSameUser(accepted[i])) << "connection " << i;
    for (int i = 0; i < count; ++i) {
        ::close(accepted[i]);
        if (i % 2 == 0)
            ::close(clients[i]);
    }
    ::close(listener);
}

// Ends the caller holds (the listener's address, the peer's from accept) are
// judged as the socket's own: each case gives the same answer both ways, and
// ends that name no owned connection give none.
TEST(LoopbackPeer, EndsHeldByTheCallerTellWhatTheSocketTells)
{
    uint16_t port = 0;
    sockaddr_in local{};
    const int listener = listenOnLoopback(port, &local);
    ASSERT_GE(listener, 0);

    struct Accepted
    {
        int client = -1;
        int fd = -1;
        sockaddr_in peer{};
    };
    auto accept = [&] {
        Accepted accepted;
        accepted.client = connectTo(port);
        socklen_t size = sizeof(accepted.peer);
        accepted.fd = ::accept(listener, reinterpret_cast<sockaddr*>(&accepted.peer), &size);
        return accepted;
    };
    const auto& asAddress = [](const auto& address) -> const sockaddr& {
        return reinterpret_cast<const sockaddr&>(address);
    };

    // This user's connection, open and then closed by its client.
    for (const bool clientCloses : {false, true}) {
        Accepted accepted = accept();
        ASSERT_GE(accepted.fd, 0);
        if (clientCloses)
            ::close(accepted.client);
        uid_t byEnds = 12345;
        uid_t bySocket = 54321;
        const bool foundByEnds = TLoopbackPeer::ownerUid(asAddress(local), asAddress(accepted.peer), byEnds);
        EXPECT_EQ(TLoopbackPeer::ownerUid(accepted.fd, bySocket), foundByEnds) << clientCloses;
        EXPECT_EQ(!clientCloses, foundByEnds) << clientCloses;
        if (foundByEnds) {
            EXPECT_EQ(bySocket, byEnds);
        }
        EXPECT_EQ(!clientCloses, TLoopbackPeer::isSameUser(asAddress(local), asAddress(accepted.peer)));
        ::close(accepted.fd);
        if (!clientCloses)
            ::close(accepted.client);
    }

    // Ends of no connection: a peer port nobody connects from, and two
    // families.
    Accepted accepted = accept();
    ASSERT_GE(accepted.fd, 0);
    sockaddr_in nobody = accepted.peer;
    nobody.sin_port = htons(1);
    sockaddr_in6 otherFamily{};
    otherFamily.sin6_family = AF_INET6;
    otherFamily.sin6_addr = in6addr_loopback;
    otherFamily.sin6_port = accepted.peer.sin_port;
    EXPECT_FALSE(TLoopbackPeer::isSameUser(asAddress(local), asAddress(nobody)));
    EXPECT_FALSE(TLoopbackPeer::isSameUser(asAddress(local), asAddress(otherFamily)));
    ::close(accepted.fd);
    ::close(accepted.client);
    ::close(listener);
}

// Another user's connection is told apart, by its socket and by its ends.
TEST(LoopbackPeer, AnotherUsersConnectionIsToldApartByItsSocketAndItsEnds)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "only root can connect as another user";
    uint16_t port = 0;
    sockaddr_in local{};
    const int listener = listenOnLoopback(port, &local);
    ASSERT_GE(listener, 0);
    const pid_t child = connectAsNobody(port);
    sockaddr_in peer{};
    socklen_t size = sizeof(peer);
    const int other = ::accept(listener, reinterpret_cast<sockaddr*>(&peer), &size);
    ASSERT_GE(other, 0);
    uid_t bySocket = 0;
    EXPECT_TRUE(TLoopbackPeer::ownerUid(other, bySocket));
    EXPECT_EQ(bySocket, 65534u);
    EXPECT_FALSE(TLoopbackPeer::isSameUser(other));
    const sockaddr& localEnd = reinterpret_cast<const sockaddr&>(local);
    const sockaddr& peerEnd = reinterpret_cast<const sockaddr&>(peer);
    uid_t byEnds = 0;
    EXPECT_TRUE(TLoopbackPeer::ownerUid(localEnd, peerEnd, byEnds));
    EXPECT_EQ(byEnds, 65534u);
    EXPECT_FALSE(TLoopbackPeer::isSameUser(localEnd, peerEnd));
    ::close(other);
    int status = 0;
    ::waitpid(child, &status, 0);
    ::close(listener);
}
