#pragma once
#include "base/tmemorycounter.h"
#include "core/p2ppeerid.h"
#include "core/p2puserid.h"
#include "core/peeridxml.h"
#include "services/p2phttppostrequest.h"

// Tells the central service that the local peer goes away. Nobody receives
// the reply. The body is the element "PeerId" holding the local peer id.
class P2PHttpPeerShutdownRequest : public P2PHttpPostRequest
{
public:
    // The user id is taken for the family's form only; it is not sent.
    P2PHttpPeerShutdownRequest(const P2PPeerId& peerId, const P2PUserId& userId);

    std::string GetCommand() const override { return "P2PShutdown"; }
    std::shared_ptr<TSerialXML::Leaf> CreateReply() const override;

private:
    TMemoryCounter _counter;
    PeerIdXML _peerId;
};
