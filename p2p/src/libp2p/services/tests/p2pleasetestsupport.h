#pragma once
#include "base/ttimings.h"
#include "core/p2pmessage.h"
#include "services/p2pleaseclock.h"
#include "services/p2pleaserequest.h"
#include "services/p2pleaseresponse.h"
#include "xml/txmldoc.h"

#include <atomic>
#include <memory>
#include <string>

// A clock the test moves; the corrected clock runs a fixed offset ahead.
struct ManualLeaseClock : P2PLeaseClock
{
    apr_time_t LocalNow() const override { return local; }
    apr_time_t CorrectedNow() const override { return local + offset; }
    void Advance(apr_time_t by) { local += by; }
    int64_t CorrectedSeconds() const { return CorrectedNow() / APR_USEC_PER_SEC; }

    // Whole seconds, so that terms in seconds come out exact.
    std::atomic<apr_time_t> local{apr_time_now() / APR_USEC_PER_SEC * APR_USEC_PER_SEC};
    apr_time_t offset = 37 * APR_USEC_PER_SEC;
};

// A TTimings entry in whole seconds at the current scale.
inline int64_t leaseSeconds(TTimings::Name name)
{
    return P2PLeaseClock::Seconds(name);
}

// The message as the receiving peer's transport hands it on: written, read
// back, with the source the sender's transport gave it.
inline std::shared_ptr<P2PMessage> overTheWire(const P2PMessage& sent, const std::string& sourcePeerId)
{
    std::shared_ptr<P2PMessage> copy = sent.CloneAsOutgoing();
    copy->Source().SetPeerId(P2PPeerId(sourcePeerId));
    auto buffer = copy->Serialise();
    TXMLDoc document("MSG");
    document.parseQuietly(buffer->GetData(), buffer->GetLength());
    return std::make_shared<P2PMessage>(document, true);
}

inline std::shared_ptr<P2PMessage> leaseRequest(const std::string& requestorId, int32_t duration,
                                                const std::string& sourcePeerId)
{
    P2PMessage message(false);
    P2PLeaseRequest record;
    record._requestorId = requestorId;
    record._duration.set(duration);
    record.AddTo(message);
    return overTheWire(message, sourcePeerId);
}

inline std::shared_ptr<P2PMessage> leaseResponse(const std::string& responderId, int32_t type, int64_t validUntil,
                                                 const std::string& sourcePeerId)
{
    P2PMessage message(false);
    P2PLeaseResponse record;
    record._responderId = responderId;
    record._responseType.set(type);
    record._validUntil.set(static_cast<int32_t>(validUntil));
    record.AddTo(message);
    return overTheWire(message, sourcePeerId);
}
