#pragma once
#include "base/tmemorycounter.h"
#include "core/p2ppeerid.h"
#include "core/p2puserid.h"
#include "log/tloggerptr.h"
#include "services/p2ppeeradsearchkey.h"
#include "services/p2ppeeradsearchkeyxml.h"
#include "xml/tserialxml.h"

#include <vector>

// A request for advertisements, "Queries" of "Query". The requester is taken
// from the message that carried it and is never written.
class P2PPeerAdRequestXML : public TSerialXML::List<P2PPeerAdSearchKeyXML>
{
public:
    P2PPeerAdRequestXML() : List("Queries", "Query", nullptr), _counter("P2PPeerAdRequestXML") {}
    P2PPeerAdRequestXML(const P2PPeerAdRequestXML&) = default;

    void AddUserQuery(const P2PUserId& userId);
    void AddPeerQuery(const P2PPeerId& peerId);
    // Appends the key of each query; a query naming neither id is skipped
    // with a warning.
    void GetSearchKeys(std::vector<P2PPeerAdSearchKey>& keys) const;

    void SetRequesterPeerId(const P2PPeerId& peerId) { _requester = peerId; }
    P2PPeerId GetRequesterPeerId() const { return _requester; }

private:
    TMemoryCounter _counter;
    P2PPeerId _requester;
};
