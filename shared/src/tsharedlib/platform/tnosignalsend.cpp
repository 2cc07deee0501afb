/*
 * Sends on a socket with MSG_NOSIGNAL, so that a peer that has gone shows as EPIPE in the return
 * value and not as SIGPIPE. The two-piece overload only builds an iovec array for the third, which
 * uses sendmsg because send takes a single buffer.
 */
#include "platform/tnosignalsend.h"

#include <cerrno>
#include <sys/socket.h>
#include <sys/uio.h>

int TNoSignalSend::send(int socket, const char* data, size_t length, size_t& sent)
{
    sent = 0;
    for (;;) {
        const ssize_t written = ::send(socket, data, length, MSG_NOSIGNAL);
        if (written >= 0) {
            sent = static_cast<size_t>(written);
            return 0;
        }
        // EINTR means the signal came before any byte went, so trying again sends nothing twice.
        if (errno != EINTR)
            return errno;
    }
}

int TNoSignalSend::send(int socket, const char* first, size_t firstLength, const char* second, size_t secondLength,
                        size_t& sent)
{
    const iovec pieces[2] = {{const_cast<char*>(first), firstLength}, {const_cast<char*>(second), secondLength}};
    return send(socket, pieces, 2, sent);
}

int TNoSignalSend::send(int socket, const iovec* pieces, size_t count, size_t& sent)
{
    sent = 0;
    msghdr message{};
    message.msg_iov = const_cast<iovec*>(pieces);
    message.msg_iovlen = count;
    for (;;) {
        const ssize_t written = ::sendmsg(socket, &message, MSG_NOSIGNAL);
        if (written >= 0) {
            sent = static_cast<size_t>(written);
            return 0;
        }
        if (errno != EINTR)
            return errno;
    }
}
