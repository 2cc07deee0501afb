#include "transport/ttransportsocketrx.h"

#include "base/ttimings.h"

#include <cstring>

namespace {
const int kBacklog = 64;
}

TTransportSocketRx::TTransportSocketRx(uint16_t port, const std::string& name)
    : TTransportRx("ip:localhost:<port>", "TCP." + name), _port(port), _configuredPort(port)
{
    LOG4CXX_TRACE(logger(), "creating transport for socket " << port);
}

bool TTransportSocketRx::doOpen()
{
    LOG4CXX_TRACE(logger(), "listening on socket" << _configuredPort);
    const uint16_t port = _listener.listen(_configuredPort, kBacklog);
    if (port == 0)
        return false;
    _port = port;
    return true;
}

bool TTransportSocketRx::doClose()
{
    _listener.close();
    return true;
}

void TTransportSocketRx::interrupt()
{
    _listener.interrupt();
}

bool TTransportSocketRx::receive()
{
    LOG4CXX_TRACE(logger(), "receiving loop");
    if (!isOpen() && !open())
        return false;
    std::shared_ptr<TSocket> listener = _listener.get();
    if (!listener)
        return false;
    bool complete = false;
    const bool accepted = listener->accept(
        [this, &complete](std::unique_ptr<TSocket> connection, void*) {
            LOG4CXX_TRACE(logger(), "accept callback hit");
            complete = readMessages(*connection);
            return true;
        },
        nullptr);
    // A connection that broke off inside a message costs only that message:
    // the listening socket stays as it is.
    if (accepted && !complete)
        LOG4CXX_DEBUG(logger(), "connection ended inside a message");
    return accepted;
}

bool TTransportSocketRx::readMessages(TSocket& connection)
{
    connection.setTimeout(TTimings::get(TTimings::MessageReadTimeout));
    std::string text;
    char buffer[ChunkSize];
    for (;;) {
        const std::size_t got = connection.recv(buffer, sizeof(buffer));
        if (got == 0)
            return text.empty();
        text.append(buffer, got);
        std::string::size_type end;
        while ((end = text.find('\0')) != std::string::npos) {
            deliver(text.data(), end + 1);
            text.erase(0, end + 1);
        }
        if (text.size() > maxMessageSize()) {
            LOG4CXX_WARN(logger(), "message above " << maxMessageSize() << " bytes: connection dropped");
            return false;
        }
    }
}
