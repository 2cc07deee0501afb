#pragma once
#include <memory>

class P2PMessage;

// The observer of a lease client, called from the client's runs (never
// under the client's state lock, so it may call the client back).
class LeaseClientCallbackInterface
{
public:
    virtual ~LeaseClientCallbackInterface() = default;
    // A "LeaseRequest" to carry to the server; only its destination peer id is set.
    virtual void SendLeaseRequest(std::shared_ptr<P2PMessage> message) = 0;
    // True after a grant or renewal was applied, false after an ended lease was dropped.
    virtual void OnLeaseChanged(bool held) = 0;
    // No candidate may be asked: offer lease servers through P2PLeaseClient::AddLeaseServer.
    virtual void FindLeaseServers() = 0;
};
