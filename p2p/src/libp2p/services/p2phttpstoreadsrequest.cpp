/*
 * Builds the request that publishes advertisements; as the answer carries none back, CreateReply
 * supplies an empty-response record under the tag P2P_EMPTY_HTTP_RESPONSE.
 */
#include "services/p2phttpstoreadsrequest.h"

#include "core/p2pemptyhttpresponsexml.h"

P2PHttpStoreAdsRequest::P2PHttpStoreAdsRequest(
    const P2PPeerAdDistributionXML* body, const std::weak_ptr<P2PHttpTransportBridgeCallbackInterface>& callback)
    : P2PHttpPostRequest(body, callback), _counter("P2PHttpStoreAdsRequest")
{
}

std::shared_ptr<TSerialXML::Leaf> P2PHttpStoreAdsRequest::CreateReply() const
{
    return std::make_shared<P2PEmptyHttpResponseXML>("P2P_EMPTY_HTTP_RESPONSE");
}
