#include "platform/tloopbackpeer.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <string>

bool TLoopbackPeer::ownerUid(int fd, uid_t& uid)
{
    sockaddr_in local{};
    sockaddr_in peer{};
    socklen_t length = sizeof(local);
    if (::getsockname(fd, reinterpret_cast<sockaddr*>(&local), &length) != 0 || local.sin_family != AF_INET)
        return false;
    length = sizeof(peer);
    if (::getpeername(fd, reinterpret_cast<sockaddr*>(&peer), &length) != 0 || peer.sin_family != AF_INET)
        return false;
    const unsigned localPort = ntohs(local.sin_port);
    const unsigned peerPort = ntohs(peer.sin_port);
    std::ifstream table("/proc/net/tcp");
    std::string line;
    std::getline(table, line);
    while (std::getline(table, line)) {
        unsigned slot, srcAddr, srcPort, dstAddr, dstPort, state;
        unsigned long txq, rxq, timer, when, retr;
        unsigned owner;
        // The peer's socket: its local port is our peer port and the other way round.
        if (std::sscanf(line.c_str(), " %u: %8X:%4X %8X:%4X %2X %lX:%lX %lX:%lX %lX %u", &slot, &srcAddr, &srcPort,
                        &dstAddr, &dstPort, &state, &txq, &rxq, &timer, &when, &retr, &owner) == 12 &&
            srcPort == peerPort && dstPort == localPort) {
            uid = static_cast<uid_t>(owner);
            return true;
        }
    }
    return false;
}

bool TLoopbackPeer::isSameUser(int fd)
{
    uid_t uid;
    return ownerUid(fd, uid) && uid == ::geteuid();
}
