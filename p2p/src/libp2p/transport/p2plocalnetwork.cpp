/*
 * Finds the local IPv4 address by letting the system choose a route for a datagram socket, and
 * draws random ports from the STUN helper.
 */
#include "transport/p2plocalnetwork.h"

#include "stun/stunrandom.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {
const char* const kInternetAddress = "1.1.1.1";
const uint16_t kAnyPort = 53;
}

bool GetLocalIpv4Address(Hostname& host)
{
    const int fd = ::socket(AF_INET, SOCK_DGRAM, 0);
    if (fd < 0)
        return false;
    // Connecting a UDP socket only picks the route and the local address.
    sockaddr_in remote{};
    remote.sin_family = AF_INET;
    remote.sin_port = htons(kAnyPort);
    sockaddr_in local{};
    socklen_t localSize = sizeof local;
    char text[20] = {0};
    // The order matters: each step needs the result of the one before, and the first failure skips
    // the rest but still reaches close.
    const bool found = ::inet_pton(AF_INET, kInternetAddress, &remote.sin_addr) == 1
        && ::connect(fd, reinterpret_cast<sockaddr*>(&remote), sizeof remote) == 0
        && ::getsockname(fd, reinterpret_cast<sockaddr*>(&local), &localSize) == 0
        && local.sin_addr.s_addr != htonl(INADDR_ANY)
        && ::inet_ntop(AF_INET, &local.sin_addr, text, sizeof text) != nullptr;
    ::close(fd);
    // On failure host keeps its old value.
    if (found)
        host = Hostname(std::string(text));
    return found;
}

uint16_t GetRandomPort()
{
    return StunRandomPort();
}
