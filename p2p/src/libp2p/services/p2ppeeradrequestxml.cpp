/*
 * Builds requests for advertisements, one id per query with the other left empty, and turns a list
 * of queries back into search keys.
 */
#include "services/p2ppeeradrequestxml.h"

void P2PPeerAdRequestXML::AddUserQuery(const P2PUserId& userId)
{
    P2PPeerAdSearchKeyXML query("Query", nullptr);
    query._userId.set(userId.ToString());
    addCopy(query);
}

void P2PPeerAdRequestXML::AddPeerQuery(const P2PPeerId& peerId)
{
    P2PPeerAdSearchKeyXML query("Query", nullptr);
    query._peerId.set(peerId.ToString());
    addCopy(query);
}

void P2PPeerAdRequestXML::GetSearchKeys(std::vector<P2PPeerAdSearchKey>& keys) const
{
    for (size_t i = 0; i < size(); ++i) {
        P2PPeerAdSearchKey key;
        key.SetUserId(at(i).GetUserId());
        key.SetPeerId(at(i).GetPeerId());
        // One query without an id does not spoil the rest: the loop goes on, so keys may gain
        // fewer entries than there are queries.
        if (!key.HasInfo()) {
            LOG4CXX_WARN(getLogger("Zorbel.P2P.ServiceLayer.P2PPeerAdRequestXML"),
                         "Skipped a query naming neither a user nor a peer from PID: " << _requester.ToString());
            continue;
        }
        keys.push_back(key);
    }
}
