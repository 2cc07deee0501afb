#pragma once
#include "base/tmemorycounter.h"
#include "core/p2ppeerid.h"
#include "core/peeridxml.h"
#include "xml/tserialxml.h"

#include <vector>

// Peers whose advertisements are no longer to be used, "InvalidPeerIds" of
// "PeerId". The sender is taken from the message that carried it and is
// never written.
class P2PPeerAdInvalidXML : public TSerialXML::List<PeerIdXML>
{
public:
    P2PPeerAdInvalidXML() : List("InvalidPeerIds", "PeerId", nullptr), _counter("P2PPeerAdInvalidXML") {}
    P2PPeerAdInvalidXML(const P2PPeerAdInvalidXML&) = default;

    void AddPeerId(const P2PPeerId& peerId)
    {
        PeerIdXML item("PeerId", nullptr);
        item.set(peerId.ToString());
        addCopy(item);
    }
    // Appends the ids in item order; empty items name no peer and are skipped.
    void GetPeerIds(std::vector<P2PPeerId>& peerIds) const
    {
        for (size_t i = 0; i < size(); ++i)
            if (!at(i).get().empty())
                peerIds.emplace_back(at(i).get());
    }

    void SetSenderPeerId(const P2PPeerId& peerId) { _sender = peerId; }
    P2PPeerId GetSenderPeerId() const { return _sender; }

private:
    TMemoryCounter _counter;
    P2PPeerId _sender;
};
