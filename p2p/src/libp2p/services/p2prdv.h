#pragma once
#include "base/threadpoolcallbackinterface.h"
#include "base/tmemorycounter.h"
#include "core/myinfochangecallbackinterface.h"
#include "core/p2ppeerid.h"
#include "core/p2ptransportcallbackinterface.h"
#include "core/p2puserid.h"
#include "core/tdeadlockdetectorunit.h"
#include "core/tsqueue.h"
#include "log/tloggerptr.h"
#include "log/tsmutex.h"
#include "services/externalsearchrequest.h"
#include "services/p2ppeeraddistributionxml.h"
#include "services/p2ppeeradinvalidxml.h"
#include "services/p2ppeeradrequestxml.h"
#include "services/p2prelayadrequestxml.h"
#include "services/p2psearchblocks.h"
#include "transport/p2phttptransportbridgecallbackinterface.h"
#include "transport/p2ptimecounter.h"

#include <atomic>
#include <list>
#include <map>
#include <set>
#include <memory>
#include <string>
#include <utility>

class P2PAccessPoint;
class P2PHttpRequest;
class P2PMessage;
class P2PPeerAd;
class P2PPeerAdsDb;

// The rendezvous service: where a user or a peer can be reached. It keeps
// the advertisements the library learned in the advertisement store, with a
// cache of those looked up by peer id in front of it, and asks the central
// service for what is missing: searches scheduled here leave together every
// discovery period, each id at most once per search block. Its periodic run
// (on the access point's pool) also clears expired advertisements and
// searches for the local users' other peers. Any thread may call it; calls
// on a stopped service, except the deletions and FindPeerIdsOfUser, warn and
// find nothing.
//
// Peers exchange advertisements through it: requests ("Queries", "Ports")
// are answered, distributions ("Ads") and invalid-ad reports
// ("InvalidPeerIds") taken in, one record of each kind per run. Only the
// central service vouches for an advertisement: a peer is believed only for
// its own address, and the rest of what it tells is looked up there. The own
// advertisement is published to the service and the local users' lists
// whenever it changes.
class P2PRdv : public P2PTransportCallbackInterface,
               public MyInfoChangeCallbackInterface,
               public P2PHttpTransportBridgeCallbackInterface,
               public ThreadPoolCallbackInterface
{
public:
    static constexpr const char* kServiceId = "ServiceIdRdv001";

    // Stopped. The access point must hold the local peer id, which names the
    // store's database in the access point's database manager.
    static std::shared_ptr<P2PRdv> Create(const std::shared_ptr<P2PAccessPoint>& accessPoint);
    // Use Create: the service hands itself out through a weak reference.
    explicit P2PRdv(const std::shared_ptr<P2PAccessPoint>& accessPoint);
    ~P2PRdv() override;
    P2PRdv(const P2PRdv&) = delete;
    P2PRdv& operator=(const P2PRdv&) = delete;

    // Posts the periodic runs; a second Start does nothing.
    void Start();
    // Removes the posted runs. The store, cache, searches and blocks stay.
    void Stop();
    bool IsActive() const { return _active; }

    // Appends the advertisements of the user (from the store) or of the peer
    // (from the cache, else the store), the other id unknown; at least one id
    // must be known (logged assertion). True when it appended any; otherwise,
    // with externalDiscovery, schedules a search through the central service.
    bool FindPeerAd(const P2PUserId& userId, const P2PPeerId& peerId, bool externalDiscovery,
                    std::list<std::shared_ptr<P2PPeerAd>>& peerAds);
    bool FindPeerAd(const P2PUserId& userId, bool externalDiscovery, std::list<std::shared_ptr<P2PPeerAd>>& peerAds);
    bool FindPeerAd(const P2PPeerId& peerId, bool externalDiscovery, std::list<std::shared_ptr<P2PPeerAd>>& peerAds);

    // Stores the ad (the later expiry wins), refreshes a cached one with an
    // earlier expiry and updates the managers that know its users or peer.
    void AddPeerAd(const std::shared_ptr<P2PPeerAd>& peerAd);
    // True when the store deleted it.
    bool DeletePeerAd(const P2PPeerId& peerId);
    // Deletes the ads naming the peer as their relay and empties the cache;
    // false, keeping the cache, when the store deleted none.
    bool RemoveRelayClientAds(const P2PPeerId& relayPeerId);
    // Appends the peers stored as leaders of the user; false when none is.
    bool FindPeerIdsOfUser(const P2PUserId& userId, std::list<P2PPeerId>& peerIds);
    // The stored relay servers. Asks the central service for them as well,
    // at most once per TTimings::P2PRdvRelayQueryPeriod, without waiting.
    bool FindRelayServerAds(std::list<std::shared_ptr<P2PPeerAd>>& peerAds);
    // Whether a received message that names the user may come from the
    // peer: the store holds an unexpired location of the user at the peer.
    bool IsUserAtPeer(const P2PUserId& userId, const P2PPeerId& peerId);

    // A search by the peer id when known, else by the user id; at least one
    // must be known (logged assertion). Nothing when a search of the id is
    // pending or blocked; otherwise the id is blocked for
    // TTimings::P2PSearchBlock. now: plain clock, microseconds.
    void ScheduleExternalDiscovery(const P2PUserId& userId, const P2PPeerId& peerId);
    void ScheduleExternalDiscovery(const P2PUserId& userId, const P2PPeerId& peerId, int64_t now);
    // A buddy is searched for, then at most once per TTimings::P2PBuddySearchBlock
    // until RemoveSearchBlock.
    void ScheduleBuddyDiscovery(const P2PUserId& userId);
    void ScheduleBuddyDiscovery(const P2PUserId& userId, int64_t now);
    void RemoveSearchBlock(const P2PUserId& userId);
    // Asks the central service for the peer's advertisement now, whatever
    // the search blocks say, at most once per TTimings::P2PLocateAtOnceInterval
    // for each peer: for a peer whose connection carried users the store does
    // not place there. True when it asked. now: plain clock, microseconds.
    bool LocateAtOnce(const P2PPeerId& peerId);
    bool LocateAtOnce(const P2PPeerId& peerId, int64_t now);

    // The local peer's advertisements for a peer of another user: its own
    // without user ids, then its relay's. Empty when the store lacks it.
    // Source: the local peer; no destination.
    std::shared_ptr<P2PMessage> CreateMyPeerAdDistributionMessage();
    // The same for one of the local users (logged assertion): every stored
    // peer of that user with its user ids, then the relay's; the source user
    // is that user.
    std::shared_ptr<P2PMessage> CreateMySiblingPeerAdDistributionMessage(const P2PUserId& userId);
    // Tells the destination that the advertisement of invalidPeerId it used
    // is invalid, once per pair until the memory of 100 pairs is full and
    // emptied. An unknown destination is dropped with a warning.
    bool BroadcastInvalidPeerAd(const P2PPeerId& invalidPeerId, const P2PPeerId& destination);

    // Queues each record the message carries; one from no peer is dropped.
    void OnIncomingMessage(std::shared_ptr<P2PMessage> message) override;
    // The own advertisement changed: stored and published.
    void OnMyInfoChange(std::shared_ptr<P2PPeerAd> peerAd) override;
    void OnPeerInfoUpdate(std::shared_ptr<P2PPeerAd> peerAd) override;
    // An "Ads" answer of the central service: its valid advertisements are
    // added by the next run, posted at once.
    void OnServerReply(long status, const std::shared_ptr<TSerialXML::Leaf>& reply) override;
    // The periodic run.
    void ThreadPoolCallback() override;

private:
    using SearchKey = std::pair<std::string, std::string>;  // user id text, peer id text

    void CleanExpiredAds();
    void ProcessExternalDiscovery();
    void ProcessPeerAdDistribution();
    void ProcessPeerAdRequest();
    void ProcessRelayAdRequest();
    void ProcessInvalidPeerAds();
    // From a peer: only the sender's own address, relay and expiry, with the
    // ids the store holds for it; everything else is looked up.
    void TakePeerDistribution(const P2PPeerAdDistributionXML& ads);
    // The sender is the peer itself or its relay.
    bool MayInvalidate(const P2PPeerId& peerId, const P2PPeerId& sender);
    void PublishPeerAd(const std::shared_ptr<P2PPeerAd>& peerAd);
    void SendPeerAdDistribution(const P2PPeerId& peerId, const P2PPeerAdDistributionXML& ads);
    void SendRdvMessage(const P2PPeerId& destination, const char* elementName, const TSerialXML::Leaf& record);
    // Decodes the element of that name into a new record pushed on the
    // queue; false when it is there and does not decode.
    template <class Record>
    bool QueueElement(const P2PMessage& message, const char* name, TSQueue<Record>& queue, bool& queued);
    void ScheduleSiblingDiscovery();
    bool BuildSiblingsDistributionMessage(const P2PUserId& userId, std::shared_ptr<P2PMessage>& message);
    bool BuildPeerDistributionMessage(const P2PPeerId& peerId, std::shared_ptr<P2PMessage>& message);
    bool GetMyRelayPeerAd(std::shared_ptr<P2PPeerAd>& peerAd);
    std::shared_ptr<P2PMessage> DistributionMessage(const std::list<std::shared_ptr<P2PPeerAd>>& peerAds);
    void PostRun(int64_t when);
    // Hands the request to the central service's bridge; false without one.
    bool SendToService(const P2PHttpRequest& request);

    TMemoryCounter _counter;
    TLoggerPtr _logger;
    // Empty when the local peer id is unknown: then nothing is stored or found.
    std::shared_ptr<P2PPeerAdsDb> _store;
    std::shared_ptr<P2PAccessPoint> _accessPoint;
    // Each drained one record per run.
    TSQueue<P2PPeerAdRequestXML> _peerAdRequests;
    TSQueue<P2PRelayAdRequestXML> _relayAdRequests;
    TSQueue<P2PPeerAdDistributionXML> _distributions;
    TSQueue<P2PPeerAdInvalidXML> _invalidPeerIds;
    // Each fires once per period, whichever run asks first.
    P2PTimeCounter _expiryCounter;
    P2PTimeCounter _discoveryCounter;
    P2PTimeCounter _siblingCounter;
    P2PTimeCounter _relayQueryCounter;
    std::shared_ptr<TSMutex> _mutex;
    std::shared_ptr<TDeadlockDetectorUnit> _deadlockUnit;
    std::map<P2PPeerId, std::shared_ptr<P2PPeerAd>> _cache;  // guarded by _mutex
    std::map<SearchKey, ExternalSearchRequest> _pending;     // guarded by _mutex
    P2PSearchBlocks _searchBlocks;                           // guarded by _mutex
    std::weak_ptr<P2PRdv> _self;
    std::set<std::pair<P2PPeerId, P2PPeerId>> _invalidBroadcasts;  // guarded by _mutex
    // When each peer was last asked of the service at once; entries older
    // than the interval go at the next ask. Guarded by _mutex.
    std::map<P2PPeerId, int64_t> _locatedAtOnce;
    std::atomic<bool> _active{false};  // changed under _mutex
};
