#pragma once
#include <memory>

class NetworkConnection;
class P2PMessage;

// An observer of one connection to a remote peer; each notification it does
// not want is ignored.
class NetworkConnectionCallbackInterface
{
public:
    virtual ~NetworkConnectionCallbackInterface() = default;
    virtual void OnIncomingMessage(std::shared_ptr<P2PMessage> message) {}
    virtual void OnConnectionAuthenticated(std::shared_ptr<NetworkConnection> connection) {}
    virtual void OnConnectionAuthenticationFailed(std::shared_ptr<NetworkConnection> connection,
                                                  int reason)
    {
    }
};
