/*
 * Writes messages to a loopback TCP port after checking that its listener belongs to this user.
 * The base class calls these hooks under its lock and sends only while connected; the socket is
 * stored once a connection succeeds and released on disconnect, so each new connect starts with a
 * fresh one.
 */
#include "link/transport/ttransporttcp.h"

#include "base/tsocket.h"
#include "base/ttimings.h"
#include "log/tlogtext.h"
#include "platform/tloopbacklistener.h"


namespace wexmar {

TTransportTCP::TTransportTCP(const std::string& ip, uint16_t port, const std::string& logName)
    : TTransport(ip, logName, OUTBOUND), _port(port)
{
}

TTransportTCP::~TTransportTCP() = default;

bool TTransportTCP::_connect()
{
    // Every answer but ThisUser returns before a socket is even created.
    switch (TLoopbackListener::ownerOf(_port)) {
    case TLoopbackListener::Owner::ThisUser:
        break;
    case TLoopbackListener::Owner::Nobody:
        LOG4CXX_ERROR(logger(), "Error connection to socket on port " << _port);
        LOG4CXX_WARN(logger(), "error connecting to socket - the runtime is not listening on port " << _port);
        return false;
    case TLoopbackListener::Owner::OtherUser:
        LOG4CXX_ERROR(logger(), "listener on port " << _port << " is another user's: nothing is sent");
        return false;
    case TLoopbackListener::Owner::Unknown:
        LOG4CXX_ERROR(logger(), "whose listener is on port " << _port << " cannot be told: nothing is sent");
        return false;
    }
    auto socket = std::make_unique<TSocket>(name(), _port);
    socket->setTimeout(TTimings::get(TTimings::SocketTimeout));
    if (!socket->connect()) {
        LOG4CXX_ERROR(logger(), "Error connection to socket on port " << _port);
        LOG4CXX_WARN(logger(), "error connecting to socket");
        return false;
    }
    // Stored only now, so a failed attempt leaves no half-made socket behind.
    _socket = std::move(socket);
    return true;
}

bool TTransportTCP::_disconnect()
{
    // The receiver tells who sent the message by the owner of this socket:
    // it stays ours until the receiver has closed its end.
    if (_socket && _socket->shutdownSending())
        _socket->closeAfterPeer(TTimings::get(TTimings::LinkCloseWait));
    // Reached also when the half-close fails or the wait runs out, so a disconnect always succeeds
    // and the base class can connect again.
    _socket.reset();
    return true;
}

bool TTransportTCP::_send(const char* bytes, std::size_t length)
{
    if (!_socket || !_socket->send(bytes, length)) {
        LOG4CXX_WARN(logger(), "error sending on socket");
        return false;
    }
    // The length counts the NUL, which the log leaves out; the test for 0 keeps the subtraction
    // from wrapping around.
    LOG4CXX_TRACE(logger(), "sent" << TLogText::loggable(std::string(bytes, length ? length - 1 : 0)));
    return true;
}

}
