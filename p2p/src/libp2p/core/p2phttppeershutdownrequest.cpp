/*
 * Either borrows the caller's body or fills one of its own with the peer id, and makes a new empty
 * record for the reply.
 */
#include "core/p2phttppeershutdownrequest.h"

#include "core/p2pemptyhttpresponsexml.h"

P2PHttpPeerShutdownRequest::P2PHttpPeerShutdownRequest(
    const GenericIDXML* body, const std::weak_ptr<P2PHttpTransportBridgeCallbackInterface>& callback)
    : P2PHttpPostRequest(body, callback), _counter("P2PHttpPeerShutdownRequest"), _peerId("unused", nullptr)
{
}

P2PHttpPeerShutdownRequest::P2PHttpPeerShutdownRequest(const P2PPeerId& peerId, const P2PUserId&)
    : P2PHttpPostRequest(&_peerId, {}), _counter("P2PHttpPeerShutdownRequest"), _peerId("unused", nullptr)
{
    // The base was given the address of _peerId before that member was constructed, so its text
    // can only be filled in here.
    _peerId = peerId.ToString();
}

std::shared_ptr<TSerialXML::Leaf> P2PHttpPeerShutdownRequest::CreateReply() const
{
    return std::make_shared<P2PEmptyHttpResponseXML>("P2P_EMPTY_HTTP_RESPONSE");
}
