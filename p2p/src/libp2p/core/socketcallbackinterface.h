#pragma once
#include "log/tassert.h"

#include <cstddef>
#include <memory>

class P2PGenericMessage;
class TCPSocket;

// An observer of a socket. Every notification an observer does not override
// is one it must never get: the default is a broken invariant.
class SocketCallbackInterface
{
public:
    virtual ~SocketCallbackInterface() = default;
    virtual void OnSocketGotNewConnection(std::shared_ptr<TCPSocket> socket) { TASSERT_DEFAULT(0==1); }
    virtual void OnSocketMessageReceived(std::shared_ptr<P2PGenericMessage> message) { TASSERT_DEFAULT(0==1); }
    // A frame in the reader's buffer, there for this call only. True when the
    // observer took it from there; otherwise it comes again as a message of
    // its own through OnSocketMessageReceived.
    virtual bool OnSocketFrameReceived(const char* bytes, size_t length) { return false; }
    virtual void OnSocketSendFailed(std::shared_ptr<P2PGenericMessage> message) { TASSERT_DEFAULT(0==1); }
    virtual void OnSocketMessageSent(std::shared_ptr<P2PGenericMessage> message) { TASSERT_DEFAULT(0==1); }
    virtual void OnSocketClose() { TASSERT_DEFAULT(0==1); }
};
