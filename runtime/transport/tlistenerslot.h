#pragma once
#include "base/tsocket.h"

#include <apr_network_io.h>

#include <memory>
#include <mutex>

// The listening socket of a receiving transport, shared between the thread
// that accepts on it and the threads that close or interrupt it.
class TListenerSlot
{
public:
    void set(const std::shared_ptr<TSocket>& socket)
    {
        std::lock_guard<std::mutex> guard(_mutex);
        _socket = socket;
    }

    // Listens on the loopback port (0: any free one) and keeps the socket;
    // the port it got, 0 on failure.
    uint16_t listen(uint16_t port, int backlog)
    {
        auto socket = std::make_shared<TSocket>("127.0.0.1", port);
        if (!socket->bindAndListen(backlog))
            return 0;
        set(socket);
        return socket->boundPort();
    }

    std::shared_ptr<TSocket> get()
    {
        std::lock_guard<std::mutex> guard(_mutex);
        return _socket;
    }

    // Takes the socket out of the slot and closes it.
    void close()
    {
        std::shared_ptr<TSocket> socket;
        {
            std::lock_guard<std::mutex> guard(_mutex);
            socket.swap(_socket);
        }
        if (socket)
            socket->close();
    }

    // Shuts the socket down only: the accepting thread still holds it.
    void interrupt()
    {
        std::lock_guard<std::mutex> guard(_mutex);
        if (_socket && _socket->_getSocket())
            apr_socket_shutdown(_socket->_getSocket(), APR_SHUTDOWN_READWRITE);
    }

private:
    std::mutex _mutex;
    std::shared_ptr<TSocket> _socket;
};
