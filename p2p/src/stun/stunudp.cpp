/*
 * Wraps the socket calls of the STUN test: opening and closing a bound UDP socket, receiving one
 * datagram and sending one. Each function converts between the host byte order of its arguments
 * and the network order of the socket structures. System errors become a log entry or a quiet
 * failure, and the caller sees just an invalid descriptor or false.
 */
#include "stun/stunudp.h"

#include "stun/stuntrace.h"

#include "log/p2plog.h"

#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {
const TLoggerPtr& logger()
{
    return StunTrace::UdpLogger();
}
}

// On success the caller owns the descriptor and gives it back through CloseUdpPort. When the bind
// fails, the socket is closed here first.
int OpenUdpPort(uint16_t port, uint32_t interfaceAddress, bool verbose)
{
    const int fd = ::socket(AF_INET, SOCK_DGRAM, IPPROTO_UDP);
    if (fd < 0) {
        P2PLog(logger(), 4, "Could not create a UDP socket:%d", errno);
        return kStunInvalidSocket;
    }
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(interfaceAddress);
    if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        // Copied at once, because close may overwrite errno before the switch reads it.
        const int error = errno;
        ::close(fd);
        switch (error) {
        case 0:
            P2PLog(logger(), 4, "Could not bind socket");
            break;
        case EADDRINUSE:
            P2PLog(logger(), 3, "Port %u for receiving UDP is in use", unsigned(port));
            break;
        case EADDRNOTAVAIL:
            if (verbose)
                P2PLog(logger(), 3, "Cannot assign requested address");
            break;
        default:
            P2PLog(logger(), 4, "Could not bind UDP receive port Error=%d %s", error, std::strerror(error));
        }
        return kStunInvalidSocket;
    }
    if (verbose)
        P2PLog(logger(), 1, "Opened port %u with fd %d", unsigned(port), fd);
    return fd;
}

void CloseUdpPort(int fd)
{
    if (fd == kStunInvalidSocket)
        return;
    ::shutdown(fd, SHUT_RDWR);
    ::close(fd);
}

bool ReceiveUdpMessage(int fd, uint8_t* buffer, int& length, uint32_t& sourceAddress,
                       uint16_t& sourcePort, bool verbose)
{
    // length is overwritten with the datagram's size, even for a datagram that is refused, so a
    // caller that loops must set it to the buffer size before each call.
    const int capacity = length;
    sockaddr_in from{};
    socklen_t fromSize = sizeof from;
    const ssize_t received = ::recvfrom(fd, buffer, static_cast<size_t>(capacity), 0,
                                        reinterpret_cast<sockaddr*>(&from), &fromSize);
    if (received < 0) {
        const int error = errno;
        if (error == ENOTSOCK)
            P2PLog(logger(), 1, "Error fd not a socket");
        else if (error == ECONNRESET || error == ECONNREFUSED)
            P2PLog(logger(), 1, "Error connection reset - host not reachable");
        else
            P2PLog(logger(), 1, "Socket Error=%d", error);
        return false;
    }
    length = static_cast<int>(received);
    // UDP allows an empty datagram; it is treated as a failure here, as it holds no message.
    if (length == 0) {
        P2PLog(logger(), 1, "socket closed? zero len");
        return false;
    }
    // recvfrom cuts a longer datagram to the buffer without an error, so a full buffer may hold
    // only part of one. With a capacity of 2048, 2046 bytes are the most accepted, which leaves
    // room for the zero byte.
    if (length + 1 >= capacity) {
        if (verbose)
            P2PLog(logger(), 1, "Received a message that was too large");
        return false;
    }
    buffer[length] = 0;
    // The source is written only on success; after false the caller's values are unchanged.
    sourceAddress = ntohl(from.sin_addr.s_addr);
    sourcePort = ntohs(from.sin_port);
    return true;
}

bool SendUdpMessage(int fd, const uint8_t* data, size_t length, uint32_t address, uint16_t port,
                    bool verbose)
{
    ssize_t sent;
    if (port == 0) {
        sent = ::send(fd, data, length, 0);
    } else {
        sockaddr_in to{};
        to.sin_family = AF_INET;
        to.sin_port = htons(port);
        to.sin_addr.s_addr = htonl(address);
        sent = ::sendto(fd, data, length, 0, reinterpret_cast<sockaddr*>(&to), sizeof to);
    }
    if (sent < 0) {
        const int error = errno;
        switch (error) {
        // An unreachable peer fails the send without a log entry.
        case ECONNREFUSED:
        case EHOSTDOWN:
        case EHOSTUNREACH:
            break;
        case EAFNOSUPPORT:
            P2PLog(logger(), 3, "err EAFNOSUPPORT in send");
            break;
        default:
            P2PLog(logger(), 3, "err %d %s in send", error, std::strerror(error));
        }
        return false;
    }
    if (sent == 0) {
        P2PLog(logger(), 3, "no data sent in send");
        return false;
    }
    if (size_t(sent) != length) {
        if (verbose)
            P2PLog(logger(), 3, "only %zd out of %zu bytes sent", sent, length);
        return false;
    }
    return true;
}
