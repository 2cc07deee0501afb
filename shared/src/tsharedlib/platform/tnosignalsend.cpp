#include "platform/tnosignalsend.h"

#include <cerrno>
#include <sys/socket.h>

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
