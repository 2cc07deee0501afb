#pragma once
#include "base/tmemorycounter.h"
#include "services/p2prelayadrequestxml.h"
#include "services/p2phttppostrequest.h"

// Asks the central service for the advertisements of relay servers; the answer is "Ads".
class P2PHttpQueryRelayAdsRequest : public P2PHttpPostRequest
{
public:
    // body: kept by the caller until the request has been sent.
    P2PHttpQueryRelayAdsRequest(const P2PRelayAdRequestXML* body,
                                const std::weak_ptr<P2PHttpTransportBridgeCallbackInterface>& callback);

    std::string GetCommand() const override { return "P2PQueryRelayAds"; }
    std::shared_ptr<TSerialXML::Leaf> CreateReply() const override;

private:
    TMemoryCounter _counter;
};
