#pragma once
#include "base/tmemorycounter.h"
#include "services/p2ppeeraddistributionxml.h"
#include "services/p2phttppostrequest.h"

// Publishes the local peer's own advertisement, an "Ads" holding its "Ad".
class P2PHttpStoreAdsRequest : public P2PHttpPostRequest
{
public:
    // body: kept by the caller until the request has been sent.
    P2PHttpStoreAdsRequest(const P2PPeerAdDistributionXML* body,
                           const std::weak_ptr<P2PHttpTransportBridgeCallbackInterface>& callback);

    std::string GetCommand() const override { return "P2PStoreAds"; }
    std::shared_ptr<TSerialXML::Leaf> CreateReply() const override;

private:
    TMemoryCounter _counter;
};
