/*
 * Ties an advertisement query to its reply type: CreateReply hands out a fresh
 * P2PPeerAdDistributionXML on each call, while the body stays the caller's.
 */
#include "services/p2phttpqueryadsrequest.h"

#include "services/p2ppeeraddistributionxml.h"

P2PHttpQueryAdsRequest::P2PHttpQueryAdsRequest(
    const P2PPeerAdRequestXML* body, const std::weak_ptr<P2PHttpTransportBridgeCallbackInterface>& callback)
    : P2PHttpPostRequest(body, callback), _counter("P2PHttpQueryAdsRequest")
{
}

std::shared_ptr<TSerialXML::Leaf> P2PHttpQueryAdsRequest::CreateReply() const
{
    return std::make_shared<P2PPeerAdDistributionXML>();
}
