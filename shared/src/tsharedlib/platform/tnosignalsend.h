#pragma once
#include <cstddef>
#include <sys/uio.h>

// Writes to a connected stream socket without the process being signalled
// when the peer has gone: a broken connection comes back as its error number.
class TNoSignalSend
{
public:
    // Writes at most length bytes once; sent says how many went. 0 on
    // success, else the error number (EAGAIN when the socket would block).
    static int send(int socket, const char* data, size_t length, size_t& sent);
    // As send, with the bytes of second written after those of first in the
    // same call.
    static int send(int socket, const char* first, size_t firstLength, const char* second, size_t secondLength,
                    size_t& sent);
    // As send, with the bytes of the count pieces one after the other in the
    // same call.
    static int send(int socket, const iovec* pieces, size_t count, size_t& sent);
};
