#pragma once
#include "base/threadpoolcallbackinterface.h"
#include "core/p2ptransportcallbackinterface.h"
#include "core/tdeadlockdetectorunit.h"
#include "core/tsqueue.h"
#include "log/tloggerptr.h"
#include "log/tsmutex.h"
#include "services/p2pgloballistservice.h"
#include "services/p2pglslist.h"
#include "transport/p2ptimecounter.h"

#include <atomic>
#include <list>
#include <map>
#include <memory>
#include <set>

class P2PAccessPoint;
class P2PBuddyListTable;
class P2PGlsIncrementalUserListXML;

// The global list service: each known user's list of buddies, kept in the
// buddy-list table with the lists loaded so far cached in front of it. It
// copies a message to every member of a list, sends the local users' lists
// to their reachable members and their other peers every distribution
// period, and merges the lists other peers send it. Received lists wait in
// a queue for the periodic run (first TTimings::P2PGlsFirstRun after the
// start, then every TTimings::P2PGlsPeriod). Any thread may call it.
//
// Lock: the service mutex guards the cache; it comes before the table's.
// Copies go to the transport, and calls to the rendezvous service are made,
// without it.
class P2PGls : public P2PGlobalListService, public ThreadPoolCallbackInterface, public P2PTransportCallbackInterface
{
public:
    static constexpr const char* kServiceId = "ServiceIdGls001";

    // Stopped. The access point must hold the local peer id, which names the
    // table's database.
    static std::shared_ptr<P2PGls> Create(const std::shared_ptr<P2PAccessPoint>& accessPoint);
    // Use Create: the service hands itself out through a weak reference.
    explicit P2PGls(const std::shared_ptr<P2PAccessPoint>& accessPoint);
    ~P2PGls() override;
    P2PGls(const P2PGls&) = delete;
    P2PGls& operator=(const P2PGls&) = delete;

    void AddToGlobalList(const P2PUserId& listOwner, const P2PUserId& newEntry, int& direction) override;
    void RemoveFromGlobalList(const P2PUserId& listOwner, const P2PUserId& entry, int& direction) override;
    bool SendToGlobalList(const P2PUserId& listOwner, const std::shared_ptr<P2PMessage>& message) override;
    bool HasGlobalList(const P2PUserId& listOwner) override;

    virtual void Start();
    // The cache, the queue and the table stay.
    virtual void Stop();
    // directionFilter: 1 or 0 sends to entries of that direction only, any
    // other value to both. onlyReachable: only to users the user manager
    // knows with a live peer.
    virtual bool SendToGlobalList(const P2PUserId& listOwner, const std::shared_ptr<P2PMessage>& message,
                                  bool onlyReachable, int directionFilter);
    // The same over the lists of all local users, each recipient once.
    bool SendToMyLists(const std::shared_ptr<P2PMessage>& message, bool onlyReachable, int directionFilter);
    bool IsActive() const { return _active; }

    // Only queues; the periodic run merges.
    void OnIncomingMessage(std::shared_ptr<P2PMessage> message) override;
    void ThreadPoolCallback() override;

private:
    static bool Passes(int direction, int directionFilter);
    bool LoadGlobalList(const P2PUserId& listOwner);
    void DistributeMyLists();
    void ProcessIncomingMessages();
    // False when the message ends the drain.
    bool ProcessIncomingMessage(const std::shared_ptr<P2PMessage>& message);
    void UpdateGlobalList(const P2PGlsIncrementalUserListXML& userList);
    // A copy per recipient, each addressed to that user alone; true when any.
    bool SendCopies(const std::shared_ptr<P2PMessage>& message, const std::set<P2PUserId>& recipients,
                    bool onlyReachable, const char* unknownText);
    void PostRun(int64_t when);

    TLoggerPtr _logger;
    std::shared_ptr<TSMutex> _mutex;
    std::shared_ptr<TDeadlockDetectorUnit> _deadlockUnit;
    std::weak_ptr<P2PAccessPoint> _accessPoint;
    std::map<P2PUserId, std::shared_ptr<P2PGlsList>> _cache;  // guarded by _mutex
    TSQueue<P2PMessage> _incoming;
    std::unique_ptr<P2PBuddyListTable> _table;
    P2PTimeCounter _distributionCounter;
    std::weak_ptr<P2PGls> _self;
    std::atomic<bool> _active{false};
};
