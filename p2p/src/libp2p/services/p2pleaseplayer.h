#pragma once
#include "base/tmemorycounter.h"
#include "core/p2pgenericid.h"
#include "core/p2ppeerid.h"

// One party of a lease: the id the lease is kept under (the id text itself)
// and the peer its record came from. Players order and compare by the lease
// id alone.
class P2PLeasePlayer : public P2PGenericId
{
public:
    P2PLeasePlayer() : _counter("P2PLeasePlayer") {}
    P2PLeasePlayer(const P2PGenericId& leaseId, const P2PPeerId& peerId)
        : P2PGenericId(leaseId), _counter("P2PLeasePlayer"), _peerId(peerId)
    {
    }

    P2PPeerId GetPeerId() const { return _peerId; }

private:
    TMemoryCounter _counter;
    P2PPeerId _peerId;
};
