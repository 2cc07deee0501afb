// The lease records as a peer message carries them, read the way the lease
// server ("LeaseRequest") and the lease client ("LeaseResponse") read them.
// The first byte chooses the record.
#include "fuzzsupport.h"

#include "core/p2pmessage.h"
#include "core/p2pmessageelement.h"
#include "core/p2ppeerid.h"
#include "services/p2pleaserequest.h"
#include "services/p2pleaseresponse.h"

#include <memory>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzzQuietLogging();
    FuzzInput input(data, size);
    const bool response = input.byte() & 1;
    const std::string text = input.rest();
    P2PMessage message(true);
    auto element = std::make_shared<P2PMessageElement>();
    element->Set(response ? "LeaseResponse" : "LeaseRequest", text.data(), text.size());
    message.AddElement(element);
    if (response) {
        P2PLeaseResponse record;
        if (record.ReadFrom(message)) {
            P2PPeerId(record._responderId.get()).ToString();
            record._responseType.get();
            record._validUntil.get();
        }
        return 0;
    }
    P2PLeaseRequest record;
    if (record.ReadFrom(message)) {
        P2PPeerId(record._requestorId.get()).ToString();
        record._duration.get();
    }
    return 0;
}
