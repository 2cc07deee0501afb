/*
 * Grants leases to peers and keeps them in _leases under the requestor's id, with _mutex held for
 * each access. HandleRequest renews, grants or refuses and hands its caller the reply, since
 * nothing is sent from here. A lease that has ended stays in the table, takes up a place and can
 * still be renewed until RemoveExpiredLeases erases it. Ends are stored in microseconds but fall
 * on whole seconds, because that is what the reply carries.
 */
#include "services/p2pleaseserver.h"

#include "base/ttimestamp.h"
#include "core/p2pmessage.h"
#include "core/tdeadlockdetectormanager.h"
#include "services/p2pleaserequest.h"
#include "services/p2pleaseresponse.h"

#include <algorithm>
#include <sstream>

namespace {
// Leases are listed one per line only up to this many.
const size_t kStatusListingLimit = 10;

std::shared_ptr<P2PMessage> responseTo(const P2PPeerId& peerId, const P2PLeaseResponse& record)
{
    auto message = std::make_shared<P2PMessage>(false);
    message->Destination().SetPeerId(peerId);
    record.AddTo(*message);
    return message;
}
}

std::shared_ptr<P2PLeaseServer> P2PLeaseServer::Create(const P2PGenericId& ownId, int32_t maxLeases,
                                                       int32_t maxDurationSeconds,
                                                       std::shared_ptr<P2PLeaseClock> clock)
{
    if (!clock)
        clock = std::make_shared<P2PLeaseClock>();
    return std::shared_ptr<P2PLeaseServer>(new P2PLeaseServer(ownId, maxLeases, maxDurationSeconds, clock));
}

P2PLeaseServer::P2PLeaseServer(const P2PGenericId& ownId, int32_t maxLeases, int32_t maxDurationSeconds,
                               std::shared_ptr<P2PLeaseClock> clock)
    : _counter("P2PLeaseServer"),
      _logger(getLogger("Zorbel.P2P.ServiceLayer.P2PLeaseServer")),
      _ownId(ownId),
      _maxLeases(maxLeases),
      _maxDurationSeconds(maxDurationSeconds),
      _clock(std::move(clock)),
      _mutex(std::make_shared<TSMutex>("P2PLeaseServerMutex")),
      _deadlockUnit(TDeadlockDetectorManager::GetInstance()->Register(_mutex, "Lease server _mutex"))
{
}

bool P2PLeaseServer::HandleRequest(const std::shared_ptr<P2PMessage>& request, std::shared_ptr<P2PMessage>& response,
                                   int32_t& responseType)
{
    P2PLeaseRequest record;
    if (!request || !record.ReadFrom(*request))
        return false;
    const P2PPeerId source = request->Source().GetPeerId();
    const P2PGenericId requestorId(record._requestorId.get());
    // A peer may ask only for itself. On false, response and responseType are left untouched, so
    // the caller has no reply to send.
    if (requestorId.IsUnknownId() || requestorId != source) {
        LOG4CXX_DEBUG(_logger, "Refused lease request from PID: " << source.ToString()
                                                                     << " made for another peer, not answered");
        return false;
    }
    const int64_t duration = record._duration.get();
    P2PLeaseResponse answer;
    answer._responderId = _ownId.ToString();
    {
        TSMutex::ScopedLock lock(_mutex);
        // Cut to whole seconds before adding, so that table and reply hold the same end: 1000.9 s
        // counts as 1000.
        const int64_t now = _clock->CorrectedNow() / APR_USEC_PER_SEC;
        int64_t validUntil = 0;
        auto held = _leases.find(requestorId);
        if (held != _leases.end()) {
            // A held lease is renewed whatever the number of leases. At 1000, a request for 900 s
            // under a maximum of 600 ends at 1600.
            validUntil = TSerialXML::Int32::clamp(now + std::min<int64_t>(duration, _maxDurationSeconds));
            responseType = P2PLeaseResponse::Renewed;
            held->second.Set(held->second.GetParty(), validUntil * APR_USEC_PER_SEC);
        } else if (_leases.size() < static_cast<size_t>(std::max(_maxLeases, 0))) {
            // A first lease has its own cap: at 1000, a request for 900 s under a cap of 120 ends
            // at 1120.
            validUntil = TSerialXML::Int32::clamp(
                now + std::min<int64_t>(duration, P2PLeaseClock::Seconds(TTimings::P2PLeaseFirstGrantCap)));
            responseType = P2PLeaseResponse::Granted;
            _leases[requestorId].Set(std::make_shared<P2PLeasePlayer>(requestorId, source),
                                     validUntil * APR_USEC_PER_SEC);
            LOG4CXX_INFO(_logger, "Issued lease to PID: " << source.ToString());
        } else {
            responseType = P2PLeaseResponse::Refused;
            LOG4CXX_INFO(_logger, "Refused lease request to PID: " << source.ToString()
                                                                   << " as maximum number of leases " << _maxLeases
                                                                   << " already issued");
        }
        answer._responseType.set(responseType);
        // Both granting branches have clamped the end already, so the cast loses nothing; a
        // refusal sends 0.
        answer._validUntil.set(static_cast<int32_t>(validUntil));
    }
    response = responseTo(source, answer);
    return true;
}

void P2PLeaseServer::RemoveExpiredLeases(std::list<P2PPeerId>& peerIds)
{
    TSMutex::ScopedLock lock(_mutex);
    const apr_time_t now = _clock->CorrectedNow();
    const apr_time_t grace = TTimings::get(TTimings::P2PLeaseSweepGrace);
    for (auto it = _leases.begin(); it != _leases.end();) {
        // With an end at 1000 s and a grace of 30 s, the lease stays at 1030 and goes at 1031.
        if (it->second.IsValidWithin(grace, now)) {
            ++it;
            continue;
        }
        // HandleRequest gives each entry it adds a party, so GetParty is not null. The peer id is
        // taken before erase destroys the entry.
        peerIds.push_back(it->second.GetParty()->GetPeerId());
        it = _leases.erase(it);
    }
}

bool P2PLeaseServer::HasValidLease(const P2PGenericId& id)
{
    TSMutex::ScopedLock lock(_mutex);
    auto held = _leases.find(id);
    // No grace here: a lease can be invalid while the sweep still keeps it.
    return held != _leases.end() && held->second.IsValid(_clock->CorrectedNow());
}

void P2PLeaseServer::CancelAllLeases(std::list<std::shared_ptr<P2PMessage>>& cancellations)
{
    P2PLeaseResponse cancellation;
    cancellation._responderId = _ownId.ToString();
    cancellation._responseType.set(P2PLeaseResponse::Cancelled);
    // Built once with an empty destination; each holder gets a clone addressed to it, and the
    // stencil itself is not put on the list.
    std::shared_ptr<P2PMessage> stencil = responseTo(P2PPeerId(), cancellation);
    {
        // Requests may still be answered on the transport's threads meanwhile.
        TSMutex::ScopedLock lock(_mutex);
        for (const auto& entry : _leases) {
            std::shared_ptr<P2PMessage> copy = stencil->Clone();
            copy->Destination().SetPeerId(entry.second.GetParty()->GetPeerId());
            cancellations.push_back(copy);
        }
    }
    stencil->SetDropped(stencil);
}

std::string P2PLeaseServer::GetStatus()
{
    TSMutex::ScopedLock lock(_mutex);
    std::ostringstream text;
    // The count includes ended leases until they are swept.
    text << "issued " << _leases.size() << " out of " << _maxLeases << " leases\n";
    if (_leases.size() <= kStatusListingLimit)
        for (const auto& entry : _leases)
            text << "lease " << entry.second.GetParty()->GetPeerId().ToString() << " "
                 << TTimestamp(entry.second.GetValidUntil()).toString(TTimestamp::RFC822) << "\n";
    return text.str();
}
