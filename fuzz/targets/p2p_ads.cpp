// The records of the rendezvous and global list services as an element of a
// peer message carries them: one advertisement ("Ad"), advertisements
// ("Ads", also the service's answer), searches ("Queries"), relay ports
// ("Ports"), invalid advertisements ("InvalidPeerIds") and a global list
// ("P2PGlsIncrementalUserList"). The first byte chooses the record.
#include "fuzzsupport.h"

#include "core/p2pmessageelement.h"
#include "services/p2pglsincrementaluserlistxml.h"
#include "services/p2ppeerad.h"
#include "services/p2ppeeraddistributionxml.h"
#include "services/p2ppeeradinvalidxml.h"
#include "services/p2ppeeradrequestxml.h"
#include "services/p2ppeeradsearchkey.h"
#include "services/p2ppeeradxml.h"
#include "services/p2prelayadrequestxml.h"

#include <vector>

namespace {
bool readElement(const char* name, const std::string& text, TSerialXML::Leaf& record)
{
    P2PMessageElement element;
    element.Set(name, text.data(), text.size());
    return element.GetSerialContent(name, record);
}

void useAd(const P2PPeerAdXML& record)
{
    if (std::shared_ptr<P2PPeerAd> ad = record.ToPeerAd()) {
        // An advertisement taken in is written again when passed on.
        P2PPeerAdXML again(ad);
        P2PPeerAdXML::IsHostNameOrIPv4(ad->GetHostname().GetHost());
        ad->GetHostname().ToString();
    }
}
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzzQuietLogging();
    FuzzInput input(data, size);
    const uint8_t choice = input.byte() % 6;
    const std::string text = input.rest();
    switch (choice) {
    case 0: {
        P2PPeerAdXML ad("Ad", nullptr);
        if (readElement("Ad", text, ad))
            useAd(ad);
        break;
    }
    case 1: {
        P2PPeerAdDistributionXML ads;
        if (readElement("Ads", text, ads))
            for (size_t i = 0; i < ads.size(); ++i)
                useAd(ads.at(i));
        break;
    }
    case 2: {
        P2PPeerAdRequestXML queries;
        std::vector<P2PPeerAdSearchKey> keys;
        if (readElement("Queries", text, queries))
            queries.GetSearchKeys(keys);
        break;
    }
    case 3: {
        P2PRelayAdRequestXML ports;
        if (readElement("Ports", text, ports))
            for (size_t i = 0; i < ports.size(); ++i)
                ports.at(i).get();
        break;
    }
    case 4: {
        P2PPeerAdInvalidXML invalid;
        std::vector<P2PPeerId> ids;
        if (readElement("InvalidPeerIds", text, invalid))
            invalid.GetPeerIds(ids);
        break;
    }
    default: {
        P2PGlsIncrementalUserListXML list(P2PGlsIncrementalUserListXML::kName, nullptr);
        if (readElement(P2PGlsIncrementalUserListXML::kName, text, list)) {
            list.GetUserId().ToString();
            list.IsIncremental();
            list.GetMaxLastUpdate();
        }
        break;
    }
    }
    return 0;
}
