#include "platform/tloopbackpeer.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {
int listenOnLoopback(uint16_t& port)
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

    if (::geteuid() == 0) {
        // Another user's connection is told apart.
        const pid_t child = ::fork();
        if (child == 0) {
            if (::setuid(65534) != 0)
                _exit(2);
            const int fd = connectTo(port);
            ::sleep(1);
            _exit(fd >= 0 ? 0 : 1);
        }
        const int other = ::accept(listener, nullptr, nullptr);
        ASSERT_GE(other, 0);
        EXPECT_TRUE(TLoopbackPeer::ownerUid(other, uid));
        EXPECT_EQ(uid, 65534u);
        EXPECT_FALSE(TLoopbackPeer::isSameUser(other));
        ::close(other);
        int status = 0;
        ::waitpid(child, &status, 0);
    }
    ::close(listener);
    // Not a connected socket: nothing found.
    EXPECT_FALSE(TLoopbackPeer::isSameUser(listener));
}
