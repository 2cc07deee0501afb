/*
 * Turns received bytes into a message and offers it to the listeners, under one size cap shared by
 * all receivers of the process. Both delivery paths check the cap before parsing; deliver then
 * offers even an empty message, while deliverEnvelope lets the junk filter decide first. Listeners
 * are plain pointers, so each must be removed before it is destroyed.
 */
#include "command/ttransportrx.h"

#include "command/tcommandmsgbase.h"
#include "command/tlinkjunk.h"
#include "log/tlogtext.h"

#include <algorithm>
#include <atomic>
#include <cstring>

namespace {
// 16777216 bytes by default. A new value must fit an int, since deliver casts the checked length
// to one.
std::atomic<std::size_t> g_maxMessageSize{16 * 1024 * 1024};
}

TTransportRx::TTransportRx(const std::string& address, const std::string& id)
    : TTransport(Receiving, address, id), _listenerLock(id + "listener")
{
}

void TTransportRx::addListener(Listener* listener)
{
    TReadWriteLock::WriteGuard guard(_listenerLock);
    _listeners.push_back(listener);
}

void TTransportRx::removeListener(Listener* listener)
{
    TReadWriteLock::WriteGuard guard(_listenerLock);
    auto found = std::find(_listeners.begin(), _listeners.end(), listener);
    if (found != _listeners.end())
        _listeners.erase(found);
}

void TTransportRx::notifyListeners(TCommandMsgBase& message)
{
    // Held through the callbacks, so that removeListener waits for those in progress. A callback
    // must not add or remove listeners itself.
    TReadWriteLock::ReadGuard guard(_listenerLock);
    for (Listener* listener : _listeners)
        if (listener->accept(message))
            listener->onMessage(message);
}

bool TTransportRx::withinLimit(std::size_t length)
{
    if (length <= maxMessageSize())
        return true;
    LOG4CXX_WARN(logger(), "message of " << length << " bytes dropped: above the limit of " << maxMessageSize());
    return false;
}

void TTransportRx::traceReceived(const char* bytes, std::size_t length)
{
    // Stops at the first NUL and never reads past length, so the buffer needs no terminator.
    if (logger()->isTraceEnabled())
        LOG4CXX_TRACE(logger(), "<-- RX: " << TLogText::loggable(std::string(bytes, strnlen(bytes, length))));
}

void TTransportRx::deliver(const char* bytes, std::size_t length)
{
    if (!withinLimit(length))
        return;
    TCommandMsgBase message;
    if (length > 0) {
        traceReceived(bytes, length);
        message.fromBuffer(bytes, static_cast<int>(length));
    }
    notifyListeners(message);
}

bool TTransportRx::deliverEnvelope(const char* bytes, std::size_t length, TLinkJunk& junk)
{
    if (!withinLimit(length))
        return false;
    TCommandMsgBase message;
    // Also fills message, which is why the text is not parsed again below.
    if (junk.drop(bytes, length, &message))
        return false;
    traceReceived(bytes, length);
    notifyListeners(message);
    return true;
}

std::size_t TTransportRx::maxMessageSize()
{
    return g_maxMessageSize.load();
}

void TTransportRx::setMaxMessageSize(std::size_t bytes)
{
    g_maxMessageSize.store(bytes);
}
