#pragma once
#include "core/p2ppeerid.h"

// The relay this peer may be for others. So far only what a peer asks of
// it: it is inactive and holds no leases.
class P2PRelayServer
{
public:
    P2PRelayServer() = default;
    virtual ~P2PRelayServer() = default;
    P2PRelayServer(const P2PRelayServer&) = delete;
    P2PRelayServer& operator=(const P2PRelayServer&) = delete;

    virtual bool IsActive() { return false; }
    // Whether the peer is a relay client of this peer, which it must reach itself.
    virtual bool HasValidLease(const P2PPeerId& peerId) { return false; }
};
