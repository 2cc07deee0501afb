#pragma once
#include "base/tmemorycounter.h"
#include "core/p2ppeerid.h"
#include "core/p2puserid.h"
#include "core/genericidxml.h"
#include "services/p2phttppostrequest.h"

// Tells the central service that the local peer goes away. Nobody receives
// the reply. The body is one text element, "unused", holding the local peer
// id.
class P2PHttpPeerShutdownRequest : public P2PHttpPostRequest
{
public:
    // As every request of the family: body kept by the caller until sent.
    P2PHttpPeerShutdownRequest(const GenericIDXML* body,
                               const std::weak_ptr<P2PHttpTransportBridgeCallbackInterface>& callback);
    // The stop sequence's form: the body is an element "unused" of its own.
    // The user id is taken for the family's form only; it is not sent.
    P2PHttpPeerShutdownRequest(const P2PPeerId& peerId, const P2PUserId& userId);

    std::string GetCommand() const override { return "P2PShutdown"; }
    std::shared_ptr<TSerialXML::Leaf> CreateReply() const override;

private:
    TMemoryCounter _counter;
    GenericIDXML _peerId;
};
