/*
 * Builds the relay query, whose reply has the same P2PPeerAdDistributionXML type as that of a peer
 * query, with a new record for each call.
 */
#include "services/p2phttpqueryrelayadsrequest.h"

#include "services/p2ppeeraddistributionxml.h"

P2PHttpQueryRelayAdsRequest::P2PHttpQueryRelayAdsRequest(
    const P2PRelayAdRequestXML* body, const std::weak_ptr<P2PHttpTransportBridgeCallbackInterface>& callback)
    : P2PHttpPostRequest(body, callback), _counter("P2PHttpQueryRelayAdsRequest")
{
}

std::shared_ptr<TSerialXML::Leaf> P2PHttpQueryRelayAdsRequest::CreateReply() const
{
    return std::make_shared<P2PPeerAdDistributionXML>();
}
