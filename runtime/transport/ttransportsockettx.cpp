/*
 * Sends messages over one TCP connection, with a new socket object taking the old one's place
 * after a close or a failed write.
 */
#include "transport/ttransportsockettx.h"

#include "base/ttimings.h"
#include "log/tassert.h"
#include "log/tlogtext.h"

TTransportSocketTx::TTransportSocketTx(const std::string& host, uint16_t port)
    : TTransportTx(host, "TCP." + host), _host(host), _port(port), _socket(new TSocket(host, port))
{
}

bool TTransportSocketTx::doOpen()
{
    return _socket->connect();
}

bool TTransportSocketTx::doClose()
{
    // Kept ours until the receiver closes: it checks who owns this end.
    if (_socket->shutdownSending())
        _socket->closeAfterPeer(TTimings::get(TTimings::LinkCloseWait));
    _socket->close();
    TASSERT(logger(), _socket->getPort());
    // A closed socket is replaced by an unconnected one, which the next doOpen connects.
    _socket.reset(new TSocket(_host, _port));
    return true;
}

void TTransportSocketTx::sendData(const char* bytes, std::size_t length)
{
    // The length counts the closing NUL, which the log drops: 6 logs 5 bytes, 0 logs an empty
    // text.
    LOG4CXX_TRACE(logger(), "--> TX: " << TLogText::loggable(std::string(bytes, length ? length - 1 : 0)));
    if (_socket->send(bytes, length))
        return;
    _socket.reset(new TSocket(_host, _port));
    if (!_socket->connect() || !_socket->send(bytes, length))
        LOG4CXX_ERROR(logger(), "message to " << _host << ":" << _port << " not sent");
}
