#pragma once
#include "base/tmemorycounter.h"
#include "services/p2ppeeradrequestxml.h"
#include "services/p2phttppostrequest.h"

// Asks the central service for the advertisements of users and peers; the answer is "Ads".
class P2PHttpQueryAdsRequest : public P2PHttpPostRequest
{
public:
    // body: kept by the caller until the request has been sent.
    P2PHttpQueryAdsRequest(const P2PPeerAdRequestXML* body,
                           const std::weak_ptr<P2PHttpTransportBridgeCallbackInterface>& callback);

    std::string GetCommand() const override { return "P2PQueryAds"; }
    std::shared_ptr<TSerialXML::Leaf> CreateReply() const override;

private:
    TMemoryCounter _counter;
};
