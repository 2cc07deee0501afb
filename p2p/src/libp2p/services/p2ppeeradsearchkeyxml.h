#pragma once
#include "base/tmemorycounter.h"
#include "core/p2ppeerid.h"
#include "core/p2puserid.h"
#include "core/peeridxml.h"
#include "core/useridxml.h"
#include "xml/tserialxml.h"

// A search for the advertisements of a user or of a peer, "Query"; the id
// not searched for is written as an empty element.
class P2PPeerAdSearchKeyXML : public TSerialXML::Branch
{
public:
    P2PPeerAdSearchKeyXML(const char* tag, TSerialXML::Branch* parent)
        : Branch(tag, parent), _counter("P2PPeerAdSearchKeyXML")
    {
    }
    P2PPeerAdSearchKeyXML(const P2PPeerAdSearchKeyXML&) = default;

    // Unknown for an empty text.
    P2PUserId GetUserId() const { return P2PUserId(_userId.get()); }
    P2PPeerId GetPeerId() const { return P2PPeerId(_peerId.get()); }

    UserIdXML _userId{"UserId", this};
    PeerIdXML _peerId{"PeerId", this};

private:
    TMemoryCounter _counter;
};
