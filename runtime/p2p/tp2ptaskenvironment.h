#pragma once
#include "core/truntimetaskenvironment.h"

// The task state machines' view of the runtime with the peer network: the
// connected state registers the user with the binding (its contacts granting
// and granted access) and enables the network with the account's
// certificate; leaving the state disables it.
class TP2PTaskEnvironment : public TRuntimeTaskEnvironment
{
public:
    void startPeerNetwork(const std::string& userId) override;
    void stopPeerNetwork() override;
    bool peerConnected() override;
    TTaskFsm::MessageList deliverOfflineMessages(const std::string& userId,
                                                 const TTaskFsm::MessageList& messages) override;
};
