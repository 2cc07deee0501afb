#pragma once
#include "base/threadpoolcallbackinterface.h"
#include "base/tlock.h"
#include "base/tmemorycounter.h"
#include "core/callbackstorageweak.h"
#include "core/p2pgenericid.h"
#include "core/tdeadlockdetectorunit.h"
#include "core/tslist.h"
#include "core/tsqueue.h"
#include "log/tloggerptr.h"
#include "services/leaseclientcallbackinterface.h"
#include "services/p2please.h"
#include "services/p2pleaseclock.h"

#include <apr_time.h>

#include <cstdint>
#include <map>
#include <memory>
#include <string>

class P2PMessage;
class ThreadPool;

// Holds one lease from a lease server for this peer and renews it before it
// ends. Its runs, on the given pool, drop an ended lease, apply the answers
// received since the last run and, when the lease is near its end or gone,
// ask the next candidate server; observers carry the requests and hear of
// every change. A server asked is not asked again for a back-off period
// unless it grants a lease.
//
// The lease is none (no party), held (an end ahead), renewing (end cleared
// at a run near it or after the server's cancellation, party kept and asked
// again) or ending (end cleared by InvalidateLease); the next run drops a
// lease that is not held, telling the observers, unless a grant came.
//
// Answers are believed only from the peer they name as responder: a grant
// only from a server this client asked (the back-off table holds exactly
// those), a cancellation only from the current server, and no grant is
// believed to last longer than the term asked for.
class P2PLeaseClient : public ThreadPoolCallbackInterface, public CallbackStorageWeak<LeaseClientCallbackInterface>
{
public:
    // Stopped. clock: the real clocks when empty.
    static std::shared_ptr<P2PLeaseClient> Create(const std::shared_ptr<ThreadPool>& threadPool,
                                                  const P2PGenericId& ownId,
                                                  std::shared_ptr<P2PLeaseClock> clock = nullptr);
    P2PLeaseClient(const P2PLeaseClient&) = delete;
    P2PLeaseClient& operator=(const P2PLeaseClient&) = delete;

    // Forgets lease and back-offs and runs at once.
    void Start();
    // Forgets lease and back-offs without telling the observers; queued runs
    // are withdrawn. Candidates and received answers wait for the next Start.
    void Stop();

    // Asked before earlier candidates; ignored while in back-off.
    void AddLeaseServer(const std::shared_ptr<P2PLeasePlayer>& party);
    // An answer of a lease server, applied by a run queued at once.
    void OnIncomingMessage(const std::shared_ptr<P2PMessage>& message);
    void ThreadPoolCallback() override;

    bool HasValidLease();
    // The valid lease's party; false without a valid lease.
    bool GetLeaseServer(P2PLeasePlayer& party);
    bool GetLeaseServerPeerId(P2PPeerId& peerId);
    // Ends the lease early; the next run drops it and tells the observers.
    void InvalidateLease();
    // "valid lease to <peer id> expiry <end>" or "no valid leases", and an end of line.
    std::string GetStatus();

private:
    P2PLeaseClient(const std::shared_ptr<ThreadPool>& threadPool, const P2PGenericId& ownId,
                   std::shared_ptr<P2PLeaseClock> clock);

    void _DropExpiredLease();
    void _ProcessResponses();
    void _ProcessResponse(const P2PMessage& message);
    void _PurgeAsked();
    // Under _mutex.
    bool _MayAsk(const P2PLeasePlayer& party) const;
    void _MarkAsked(const P2PLeasePlayer& party);
    bool _WasAsked(const P2PLeasePlayer& party) const;
    void _Schedule(apr_time_t delay);
    // Outside _mutex.
    void _NotifyLeaseChanged(bool held);

    TMemoryCounter _counter;
    TLoggerPtr _logger;
    const P2PGenericId _ownId;
    const std::shared_ptr<ThreadPool> _threadPool;
    const std::shared_ptr<P2PLeaseClock> _clock;
    std::weak_ptr<P2PLeaseClient> _self;
    TSList<std::shared_ptr<P2PLeasePlayer>> _candidates;
    TSQueue<P2PMessage> _received;
    // Held for a whole run, before _mutex.
    TLock _periodicThreadMutex{"P2PLeaseClientPeriodicMutex"};
    TLock _mutex{"P2PLeaseClientMutex"};
    std::shared_ptr<TDeadlockDetectorUnit> _periodicDeadlockUnit;
    std::shared_ptr<TDeadlockDetectorUnit> _deadlockUnit;
    // Guarded by _mutex:
    P2PLease _lease;
    std::map<P2PLeasePlayer, apr_time_t> _asked;  // when each server was asked (local clock)
    bool _requestOutstanding = false;
    int32_t _pendingRuns = 0;
    bool _running = false;
};
