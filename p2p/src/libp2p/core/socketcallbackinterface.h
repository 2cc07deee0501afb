#pragma once
#include "log/tassert.h"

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
    virtual void OnSocketSendFailed(std::shared_ptr<P2PGenericMessage> message) { TASSERT_DEFAULT(0==1); }
    virtual void OnSocketMessageSent(std::shared_ptr<P2PGenericMessage> message) { TASSERT_DEFAULT(0==1); }
    virtual void OnSocketClose() { TASSERT_DEFAULT(0==1); }
};
