#pragma once
#include "base/tmemorycounter.h"
#include "core/p2pgenericid.h"
#include "core/p2ppeerid.h"
#include "core/tdeadlockdetectorunit.h"
#include "log/tloggerptr.h"
#include "log/tsmutex.h"
#include "services/p2please.h"
#include "services/p2pleaseclock.h"

#include <cstdint>
#include <list>
#include <map>
#include <memory>
#include <string>

class P2PMessage;

// The table of the leases this peer grants as a relay: a new lease for a
// short first term, renewals up to the maximum duration, refusal once the
// table is full. It reads requests from and builds answers as messages; its
// owner carries them. An ended lease stays renewable, and counts toward the
// maximum, for a grace period before the sweep removes it.
//
// Leases are kept under the requester's id, and a request counts only when
// that id is the peer it came from, so no peer can renew, hold or take over
// another's lease.
class P2PLeaseServer
{
public:
    // maxDurationSeconds: the longest renewal. clock: the real clocks when empty.
    static std::shared_ptr<P2PLeaseServer> Create(const P2PGenericId& ownId, int32_t maxLeases,
                                                  int32_t maxDurationSeconds,
                                                  std::shared_ptr<P2PLeaseClock> clock = nullptr);
    P2PLeaseServer(const P2PLeaseServer&) = delete;
    P2PLeaseServer& operator=(const P2PLeaseServer&) = delete;

    // The answer to a received "LeaseRequest", addressed to its sender, and
    // its P2PLeaseResponse::Type. False, with the outs untouched, when the
    // message holds no readable request or one on behalf of another peer.
    bool HandleRequest(const std::shared_ptr<P2PMessage>& request, std::shared_ptr<P2PMessage>& response,
                       int32_t& responseType);
    // Removes the leases past their grace and appends their holders' peer ids.
    void RemoveExpiredLeases(std::list<P2PPeerId>& peerIds);
    // A lease under id that has not ended.
    bool HasValidLease(const P2PGenericId& id);
    // Appends one cancellation per lease, in id order, to its holder; the
    // table stays as it is.
    void CancelAllLeases(std::list<std::shared_ptr<P2PMessage>>& cancellations);
    // "issued <n> out of <maximum> leases", then, for at most 10 leases, one
    // line per lease: its holder's peer id and end.
    std::string GetStatus();

private:
    P2PLeaseServer(const P2PGenericId& ownId, int32_t maxLeases, int32_t maxDurationSeconds,
                   std::shared_ptr<P2PLeaseClock> clock);

    TMemoryCounter _counter;
    TLoggerPtr _logger;
    const P2PGenericId _ownId;
    const int32_t _maxLeases;
    const int32_t _maxDurationSeconds;
    const std::shared_ptr<P2PLeaseClock> _clock;
    std::shared_ptr<TSMutex> _mutex;
    std::shared_ptr<TDeadlockDetectorUnit> _deadlockUnit;
    std::map<P2PGenericId, P2PLease> _leases;  // guarded by _mutex
};
