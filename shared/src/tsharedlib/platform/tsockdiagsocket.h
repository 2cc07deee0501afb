#pragma once
#include <linux/inet_diag.h>
#include <linux/netlink.h>
#include <linux/sock_diag.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <cerrno>

// The kernel's socket-diagnostics interface for the loopback look-ups: one
// TCP request of a family and states, sent to the kernel; answers are read
// by the caller, each wait bounded.
class TSockDiagSocket
{
public:
    struct Request
    {
        nlmsghdr header;
        inet_diag_req_v2 request;
    };

    TSockDiagSocket() : _fd(::socket(AF_NETLINK, SOCK_DGRAM | SOCK_CLOEXEC, NETLINK_SOCK_DIAG))
    {
        timeval wait{};
        wait.tv_sec = kAnswerWaitSeconds;
        if (_fd >= 0)
            ::setsockopt(_fd, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof(wait));
    }
    ~TSockDiagSocket()
    {
        if (_fd >= 0)
            ::close(_fd);
    }
    TSockDiagSocket(const TSockDiagSocket&) = delete;
    TSockDiagSocket& operator=(const TSockDiagSocket&) = delete;
    int fd() const { return _fd; }

    static Request request(int family, unsigned states, bool dump)
    {
        Request message{};
        message.header.nlmsg_len = sizeof(message);
        message.header.nlmsg_type = SOCK_DIAG_BY_FAMILY;
        message.header.nlmsg_flags = NLM_F_REQUEST | (dump ? NLM_F_DUMP : 0);
        message.header.nlmsg_seq = 1;
        message.request.sdiag_family = static_cast<__u8>(family);
        message.request.sdiag_protocol = IPPROTO_TCP;
        message.request.idiag_states = states;
        return message;
    }

    bool send(const Request& message)
    {
        sockaddr_nl kernel{};
        kernel.nl_family = AF_NETLINK;
        ssize_t sent;
        do {
            sent = ::sendto(_fd, &message, sizeof(message), 0, reinterpret_cast<sockaddr*>(&kernel), sizeof(kernel));
        } while (sent < 0 && errno == EINTR);
        return sent == static_cast<ssize_t>(sizeof(message));
    }

private:
    // An answer that does not come within this is no answer.
    static const int kAnswerWaitSeconds = 2;
    int _fd;
};
