#pragma once
#include "core/p2ppeerid.h"
#include "core/p2puserid.h"

#include <list>
#include <memory>

class P2PMessage;
class P2PPeerAd;

// The rendezvous service, which owns the peers' advertisements. So far only
// what the peers, their managers and the transport ask of it; it keeps
// nothing yet, finds nothing and takes every user at the peer it names.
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
    // The advertisements of a user or of a peer (the other id unknown); with
    // externalDiscovery, asks the network when none is known. False when
    // none is known.
    virtual bool FindPeerAd(const P2PUserId& userId, const P2PPeerId& peerId, bool externalDiscovery,
                            std::list<std::shared_ptr<P2PPeerAd>>& peerAds)
    {
        return false;
    }
    virtual void ScheduleExternalDiscovery(const P2PUserId& userId, const P2PPeerId& peerId) {}
    // Every peer id stored for the user; false when none is.
    virtual bool FindPeerIdsOfUser(const P2PUserId& userId, std::list<P2PPeerId>& peerIds) { return false; }
    // Tells source that the advertisement it used for destination is no longer good.
    virtual void BroadcastInvalidPeerAd(const P2PPeerId& destination, const P2PPeerId& source) {}
    // Whether the user is one of the peer's users, as far as the
    // advertisements known here tell; a received message naming a user is
    // believed only then.
    virtual bool IsUserAtPeer(const P2PUserId& userId, const P2PPeerId& peerId) { return true; }
};
