#include "transport/ttransportsocketrx.h"

#include "base/ttimings.h"
#include "platform/tloopbackpeer.h"

#include <apr_portable.h>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>

namespace {
const int kBacklog = 64;

// "address:port" of the connecting end, for the log.
std::string peerAddressOf(int fd)
{
    sockaddr_storage peer{};
    socklen_t length = sizeof(peer);
    char text[INET6_ADDRSTRLEN] = "?";
    if (::getpeername(fd, reinterpret_cast<sockaddr*>(&peer), &length) != 0)
        return text;
    if (peer.ss_family == AF_INET) {
        const auto& address = reinterpret_cast<const sockaddr_in&>(peer);
        ::inet_ntop(AF_INET, &address.sin_addr, text, sizeof(text));
        return std::string(text) + ":" + std::to_string(ntohs(address.sin_port));
    }
    if (peer.ss_family == AF_INET6) {
        const auto& address = reinterpret_cast<const sockaddr_in6&>(peer);
        ::inet_ntop(AF_INET6, &address.sin6_addr, text, sizeof(text));
        return std::string(text) + ":" + std::to_string(ntohs(address.sin6_port));
    }
    return text;
}

// Only the user's own programs (the add-in among them) may send here. The
// sender is looked up as soon as its connection is taken. A sender that
// still holds its socket must be this user's. One that has already closed
// it, as the link's senders do once they have written, has no owner the
// system could name any more: it is heard. Nothing goes back on these
// links, and what it may ask is bound by the session id it must name and by
// the answers going only to this user's receiver.
bool isOfThisUser(TSocket& connection, const TLoggerPtr& logger)
{
    apr_os_sock_t fd = -1;
    uid_t uid = 0;
    TLoopbackPeer::Sender sender = TLoopbackPeer::Sender::Unknown;
    if (connection._getSocket() && apr_os_sock_get(&fd, connection._getSocket()) == APR_SUCCESS)
        sender = TLoopbackPeer::senderOf(fd, uid);
    if (sender == TLoopbackPeer::Sender::Owned && uid == ::geteuid())
        return true;
    if (sender == TLoopbackPeer::Sender::Closed) {
        LOG4CXX_DEBUG(logger, "connection from " << peerAddressOf(fd) << ": its sender has closed it already");
        return true;
    }
    LOG4CXX_WARN(logger, "connection from " << (fd >= 0 ? peerAddressOf(fd) : std::string("?"))
                                            << " refused: not of this user");
    return false;
}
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
            if (!isOfThisUser(*connection, logger())) {
                complete = true;
                return true;
            }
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
