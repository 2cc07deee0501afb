/*
 * Keeps the opened and connected state of a link and hands incoming messages to listeners, while
 * derived classes do the actual work in the underscored hooks. Those hooks for opening,
 * connecting, sending and closing run under one lock, so they never overlap; the listener list has
 * its own lock, so handling a message does not hold up that state.
 */
#include "link/transport/ttransport.h"

#include "link/base/tlock.h"

#include <algorithm>
#include <cassert>

namespace wexmar {

TTransport::TTransport(const std::string& name, const std::string& logName, Direction direction)
    : _name(name), _direction(direction), _logger(getLogger("trn." + logName)), _lock(logName),
      _listenersLock(logName + "listner")
{
}

void TTransport::send(std::shared_ptr<TXMLDoc> message)
{
    assert(_direction == OUTBOUND && "_dir == OUTBOUND");
    TLockGuard guard(_lock);
    if (!_connected) {
        LOG4CXX_ERROR(_logger, "trying to send when not connected.");
        return;
    }
    const std::string text = message->toString();
    // The extra byte is the NUL by which the receiver finds the end: a text of 10 characters goes
    // out as 11 bytes.
    _send(text.c_str(), text.size() + 1);
}

bool TTransport::open()
{
    TLockGuard guard(_lock);
    if (!_opened)
        _opened = _open();
    return _opened;
}

bool TTransport::close()
{
    TLockGuard guard(_lock);
    if (!_opened)
        return true;
    const bool closed = _close();
    _opened = !closed;
    return closed;
}

bool TTransport::connect()
{
    TLockGuard guard(_lock);
    if (!_connected)
        _connected = _connect();
    return _connected;
}

bool TTransport::disconnect()
{
    TLockGuard guard(_lock);
    if (!_connected)
        return true;
    const bool done = _disconnect();
    // A failed hook leaves the link connected, so disconnect() can be called again.
    _connected = !done;
    return done;
}

bool TTransport::isOpen()
{
    TLockGuard guard(_lock);
    return _opened;
}

bool TTransport::isConnected()
{
    TLockGuard guard(_lock);
    return _connected;
}

void TTransport::addListener(Listener* listener)
{
    TLockGuard guard(_listenersLock);
    _listeners.push_back(listener);
}

void TTransport::removeListener(Listener* listener)
{
    TLockGuard guard(_listenersLock);
    _listeners.erase(std::remove(_listeners.begin(), _listeners.end(), listener), _listeners.end());
}

void TTransport::dispatch(const char* bytes, std::size_t length)
{
    TLockedXMLDoc message("networkmsg");
    message.fromBuffer(bytes, static_cast<int>(length));
    // Parsing is done before the lock is taken, but handlers run under it: removeListener() on
    // another thread waits until they have finished.
    TLockGuard guard(_listenersLock);
    for (Listener* listener : _listeners)
        if (listener->accept(message))
            listener->handle(message);
}


}
