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
        if (errno != EINTR)
            return errno;
    }
}

int TNoSignalSend::send(int socket, const char* first, size_t firstLength, const char* second, size_t secondLength,
                        size_t& sent)
{
    sent = 0;
    iovec pieces[2] = {{const_cast<char*>(first), firstLength}, {const_cast<char*>(second), secondLength}};
    msghdr message{};
    message.msg_iov = pieces;
    message.msg_iovlen = 2;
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
