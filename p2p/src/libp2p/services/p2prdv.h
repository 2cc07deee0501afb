#pragma once
#include "core/p2ppeerid.h"
#include "core/p2puserid.h"

#include <memory>

class P2PMessage;

// The rendezvous service, which owns the peers' advertisements. So far only
// what a peer asks of it; it keeps nothing yet.
class P2PRdv
{
public:
    P2PRdv() = default;
    virtual ~P2PRdv() = default;
    P2PRdv(const P2PRdv&) = delete;
    P2PRdv& operator=(const P2PRdv&) = delete;

    virtual void DeletePeerAd(const P2PPeerId& peerId) {}
    // Erases the advertisements that name the peer as their relay.
    virtual void RemoveRelayClientAds(const P2PPeerId& relayPeerId) {}
    // The own advertisement as a message to a peer; empty when there is none to send.
    virtual std::shared_ptr<P2PMessage> CreateMyPeerAdDistributionMessage() { return nullptr; }
    // The same, sent on behalf of one local user.
    virtual std::shared_ptr<P2PMessage> CreateMySiblingPeerAdDistributionMessage(const P2PUserId& userId)
    {
        return nullptr;
    }
};
