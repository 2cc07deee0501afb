/*
 * Keeps a cache in front of the advertisement store and turns what is missing there into batched
 * questions to the central service. A lookup that finds nothing can put an id into _pending; a
 * pool run later gathers those ids into one request, and the reply comes back as a distribution
 * that a further run stores through AddPeerAd. Runs keep themselves going: the expiry and
 * discovery steps post their own successors until Stop removes them. _mutex guards the cache, the
 * searches, the blocks and the locate times, and requests to the service leave after it is
 * released.
 */
#include "services/p2prdv.h"

#include "base/threadpool.h"
#include "base/ttimestamp.h"
#include "base/ttimings.h"
#include "core/p2paccesspoint.h"
#include "core/p2pmessage.h"
#include "core/p2pmessageelement.h"
#include "core/p2pmyinfo.h"
#include "core/p2ppeer.h"
#include "core/p2ppeermanager.h"
#include "core/p2pusermanager.h"
#include "core/tdeadlockdetectormanager.h"
#include "log/p2plog.h"
#include "log/tassert.h"
#include "services/p2phttpqueryadsrequest.h"
#include "services/p2phttpqueryrelayadsrequest.h"
#include "services/p2ppeerad.h"
#include "services/p2ppeeradxml.h"
#include "storage/p2ppeeradsdb.h"
#include "transport/p2phttptransportbridgeabstract.h"
#include "transport/tcptransport.h"

#include <apr_time.h>

#include <iterator>
#include <set>

namespace {
// Serves as element name and content name of a distribution. OnIncomingMessage looks for the same
// text, so both ends of a connection must agree on it.
const char* const kAds = "Ads";
const int kPriority = 127;
}

std::shared_ptr<P2PRdv> P2PRdv::Create(const std::shared_ptr<P2PAccessPoint>& accessPoint)
{
    auto rdv = std::make_shared<P2PRdv>(accessPoint);
    // The object cannot know its shared owner while it is being constructed, so the weak reference
    // is set here, before Start needs it to register with the transport and the local info. A
    // shared reference to itself would keep the service alive for good.
    rdv->_self = rdv;
    return rdv;
}

// Members are initialised in the order of the class declaration, where _mutex stands before
// _deadlockUnit. The registration reads _mutex, so that order must stay.
P2PRdv::P2PRdv(const std::shared_ptr<P2PAccessPoint>& accessPoint)
    : _counter("P2PRdv"),
      _logger(getLogger("Zorbel.P2P.ServiceLayer.P2PRdv")),
      _accessPoint(accessPoint),
      _expiryCounter(TTimings::get(TTimings::P2PRdvExpiryPeriod),
                     apr_time_now() + TTimings::get(TTimings::P2PRdvExpiryPeriod)),
      _discoveryCounter(TTimings::get(TTimings::P2PRdvDiscoveryPeriod),
                        apr_time_now() + TTimings::get(TTimings::P2PRdvDiscoveryPeriod)),
      _siblingCounter(TTimings::get(TTimings::P2PRdvSiblingPeriod)),
      _relayQueryCounter(TTimings::get(TTimings::P2PRdvRelayQueryPeriod)),
      _mutex(std::make_shared<TSMutex>("P2PRdvMutex")),
      _deadlockUnit(TDeadlockDetectorManager::GetInstance()->Register(_mutex, "Rdv _mutex"))
{
    const P2PPeerId peerId = _accessPoint->GetMyInfo()->GetPeerId();
    if (!peerId.IsUnknownId())
        _store = std::make_shared<P2PPeerAdsDb>(_accessPoint->GetDatabaseManager(), peerId.ToString());
    // A database without its table is let go as well. The rest of the code then has to test only
    // the pointer.
    if (!_store || !_store->exists()) {
        LOG4CXX_ERROR(_logger, "Unable to open Peer Ads table");
        _store.reset();
    }
    LOG4CXX_INFO(_logger, "Created P2PRdv");
}

P2PRdv::~P2PRdv() = default;

// Registers for messages and local changes, then seeds two chains of runs, one for expiry and one
// for discovery, each of which posts its own next link. The early return keeps a second call from
// registering again and queuing the runs twice.
void P2PRdv::Start()
{
    TSMutex::ScopedLock lock(_mutex);
    if (_active)
        return;
    if (std::shared_ptr<TCPTransport> transport = _accessPoint->GetTransport())
        transport->Add(kServiceId, _self.lock());
    _accessPoint->GetMyInfo()->Add(_self.lock());
    // Due at once when the ready time has passed.
    PostRun(_expiryCounter.GetReadyTime());
    PostRun(_discoveryCounter.GetReadyTime());
    _active = true;
}

// _active is cleared last and still under the lock, so a Start waiting for the lock finds the
// service fully taken down. From then on ThreadPoolCallback returns before it can post a
// successor, and neither chain revives.
void P2PRdv::Stop()
{
    TSMutex::ScopedLock lock(_mutex);
    if (!_active)
        return;
    if (std::shared_ptr<TCPTransport> transport = _accessPoint->GetTransport())
        transport->Remove(kServiceId, _self.lock());
    _accessPoint->GetMyInfo()->Remove(_self.lock());
    // A start soon after would otherwise find the old chains still queued.
    _accessPoint->GetThreadPool()->RemoveTasks(this);
    _active = false;
}

void P2PRdv::PostRun(int64_t when)
{
    // When the lock fails the last owner is gone, and nothing is posted for an object about to
    // vanish.
    if (std::shared_ptr<P2PRdv> self = _self.lock())
        _accessPoint->GetThreadPool()->AddTask(ThreadPoolTask(kPriority, when, self, nullptr));
}

// Runs come from the two timed chains and from posts for arriving records, so each step decides
// for itself, by its counter or its queue, whether it has work. Discovery stands before the steps
// that take in records: a search scheduled by those steps waits for a later run.
void P2PRdv::ThreadPoolCallback()
{
    if (!_active)
        return;
    CleanExpiredAds();
    ProcessExternalDiscovery();
    ProcessPeerAdRequest();
    ProcessRelayAdRequest();
    ProcessPeerAdDistribution();
    ProcessInvalidPeerAds();
    ScheduleSiblingDiscovery();
}

void P2PRdv::CleanExpiredAds()
{
    TSMutex::ScopedLock lock(_mutex);
    // The counter passes once per period, and only the run it lets through posts the next one
    // below. A run posted for a message in between drops out here, so the chain neither multiplies
    // nor breaks off.
    if (!_expiryCounter.CheckAndAdvance())
        return;
    LOG4CXX_DEBUG(_logger, "Cleaning expired ads");
    // A failure of the store is only logged. The cache is swept all the same and the next run is
    // still posted.
    if (!_store || !_store->DeleteExpired())
        LOG4CXX_ERROR(_logger, "Unable to clear expired ads from database");
    // The iterator advances by hand only past ads that stay. erase hands back the following
    // element, and incrementing the erased iterator instead would be undefined.
    for (auto it = _cache.begin(); it != _cache.end();) {
        if (it->second->IsValid()) {
            ++it;
            continue;
        }
        LOG4CXX_DEBUG(_logger, "Erasing ad from cache");
        it = _cache.erase(it);
    }
    PostRun(_expiryCounter.GetReadyTime());
}

bool P2PRdv::FindPeerAd(const P2PUserId& userId, bool externalDiscovery,
                        std::list<std::shared_ptr<P2PPeerAd>>& peerAds)
{
    TASSERT(_logger, !userId.IsUnknownId());
    // A default-made peer id counts as unknown, which sends the common FindPeerAd down its by-user
    // path.
    return FindPeerAd(userId, P2PPeerId(), externalDiscovery, peerAds);
}

bool P2PRdv::FindPeerAd(const P2PPeerId& peerId, bool externalDiscovery,
                        std::list<std::shared_ptr<P2PPeerAd>>& peerAds)
{
    TASSERT(_logger, !peerId.IsUnknownId());
    return FindPeerAd(P2PUserId(), peerId, externalDiscovery, peerAds);
}

// A known peer id decides alone; the user id counts only when the peer id is unknown. Results
// gather in a local list first, so a miss leaves peerAds untouched and a hit adds to what the
// caller already had.
bool P2PRdv::FindPeerAd(const P2PUserId& userId, const P2PPeerId& peerId, bool externalDiscovery,
                        std::list<std::shared_ptr<P2PPeerAd>>& peerAds)
{
    TASSERT(_logger, !userId.IsUnknownId() || !peerId.IsUnknownId());
    if (!_active) {
        LOG4CXX_WARN(_logger, "FindPeerAd called on inactive rdv");
        return false;
    }
    std::list<std::shared_ptr<P2PPeerAd>> found;
    bool cached = false;
    // The cache is keyed by peer and may hold only some of a user's peers, so a search by user
    // goes straight to the store.
    if (peerId.IsUnknownId()) {
        if (_store)
            _store->FindPeerAdsOfUser(userId, found);
    } else {
        {
            // The lock covers the cache lookup alone and is released before the store is queried.
            TSMutex::ScopedLock lock(_mutex);
            auto hit = _cache.find(peerId);
            if (hit != _cache.end()) {
                found.push_back(hit->second);
                cached = true;
            }
        }
        std::shared_ptr<P2PPeerAd> stored;
        if (!cached && _store && _store->FindPeerAd(peerId, stored, false))
            found.push_back(stored);
    }
    if (found.empty()) {
        // The search is only scheduled. This call still reports a miss, and the caller has to look
        // again later.
        if (externalDiscovery)
            ScheduleExternalDiscovery(userId, peerId);
        return false;
    }
    if (!cached) {
        // This is where ads enter the cache; AddPeerAd only refreshes those already in it. emplace
        // leaves an entry alone that is there by now, while the caller still gets the ad read from
        // the store.
        TSMutex::ScopedLock lock(_mutex);
        for (const std::shared_ptr<P2PPeerAd>& peerAd : found)
            _cache.emplace(peerAd->GetPeerId(), peerAd);
    }
    peerAds.insert(peerAds.end(), found.begin(), found.end());
    return true;
}

// Store and cache are brought up to date before the managers and the transport hear of the ad, so
// a lookup they make in turn meets the new state. A failed store write is logged and does not stop
// the rest.
void P2PRdv::AddPeerAd(const std::shared_ptr<P2PPeerAd>& peerAd)
{
    if (!_active) {
        LOG4CXX_WARN(_logger, "AddPeerAd called on inactive rdv, if this is happening in any other case then p2p "
                              "client being shutdown it indicates a problem");
        return;
    }
    const P2PPeerId peerId = peerAd->GetPeerId();
    P2PLog(_logger, 2, "Trying to add peer ad for PID:%s", peerId.ToString().c_str());
    if (!_store || !_store->AddPeerAd(peerAd))
        LOG4CXX_ERROR(_logger, "Failed to update database");
    {
        TSMutex::ScopedLock lock(_mutex);
        auto cached = _cache.find(peerId);
        // Only a strictly later expiry replaces a cached ad: 2000 replaces 1000, while a second ad
        // with 1000 leaves the first in place. A peer not in the cache is left out here and enters
        // it on its next lookup.
        if (cached != _cache.end() && cached->second->GetExpiry() < peerAd->GetExpiry())
            cached->second = peerAd;
    }
    std::shared_ptr<P2PUserManager> userManager = _accessPoint->GetUserManager();
    std::set<P2PUserId> userIds;
    peerAd->GetUserIds(userIds);
    // The user manager is given the whole ad, so the first id that it or the local info knows is
    // enough. The break keeps the same ad from being applied once per user.
    for (const P2PUserId& userId : userIds) {
        if (userManager && (userManager->HaveUser(userId) || _accessPoint->GetMyInfo()->HaveUserId(userId))) {
            userManager->UpdateFromPeerAd(peerAd);
            break;
        }
    }
    std::shared_ptr<P2PPeerManager> peerManager = _accessPoint->GetPeerManager();
    // An ad without users says something about the peer alone, so it goes to the peer object,
    // which HavePeer fills in when the manager has one.
    std::shared_ptr<P2PPeer> peer;
    if (peerAd->HasNoUserIds() && peerManager && peerManager->HavePeer(peerId, peer))
        peer->SetPeerAd(peerAd);
    // Messages held until their users were placed at this peer may go on.
    std::shared_ptr<TCPTransport> transport = _accessPoint->GetTransport();
    if (!peerAd->HasNoUserIds() && transport)
        transport->RecheckHeldMessages(peerId);
}

bool P2PRdv::DeletePeerAd(const P2PPeerId& peerId)
{
    {
        // The cached copy goes in any case, even when the store then deletes nothing. FindPeerAd
        // asks the cache first and would otherwise go on returning the ad.
        TSMutex::ScopedLock lock(_mutex);
        _cache.erase(peerId);
    }
    if (_store && _store->DeletePeerAd(peerId)) {
        P2PLog(_logger, 2, "Deleted peer ad for PID: %s from database", peerId.ToString().c_str());
        return true;
    }
    P2PLog(_logger, 2, "Unable to delete peer ad for PID: %s from database", peerId.ToString().c_str());
    return false;
}

bool P2PRdv::RemoveRelayClientAds(const P2PPeerId& relayPeerId)
{
    if (!_store || !_store->DeleteRelayClientAds(relayPeerId))
        return false;
    LOG4CXX_INFO(_logger, "Removed peer ads which are relay clients of " << relayPeerId.ToString()
                                                                         << " clearing rdv cache");
    // The store tells only that it deleted something, not which peers, so single entries cannot be
    // picked out. Ads that are still stored return to the cache as they are looked up.
    TSMutex::ScopedLock lock(_mutex);
    _cache.clear();
    return true;
}

bool P2PRdv::FindPeerIdsOfUser(const P2PUserId& userId, std::list<P2PPeerId>& peerIds)
{
    // The set yields each leader once. Peers the caller already had in peerIds are not compared
    // with them.
    std::set<P2PPeerId> leaders;
    if (!_store || !_store->FindLeaderPeerIds(userId, leaders) || leaders.empty())
        return false;
    peerIds.insert(peerIds.end(), leaders.begin(), leaders.end());
    return true;
}

bool P2PRdv::FindRelayServerAds(std::list<std::shared_ptr<P2PPeerAd>>& peerAds)
{
    if (!_active) {
        LOG4CXX_WARN(_logger, "FindRelayServerAds called on inactive rdv, if this is happening in any other case "
                              "then p2p client being shutdown it indicates a problem");
        return false;
    }
    // The answer to this question reaches the store through OnServerReply and a later run, so what
    // is returned below does not include it yet. Within the same period only the store is read.
    if (_relayQueryCounter.CheckAndAdvance()) {
        P2PRelayAdRequestXML ports;
        Hostname proxyHost;
        Port proxyPort;
        int hostHeader = 0;
        std::string headerLine;
        // Behind a proxy only a relay on the port of https is reachable.
        if (_accessPoint->GetMyInfo()->GetProxy(proxyHost, proxyPort, hostHeader, headerLine))
            ports.AddPort(443);
        SendToService(P2PHttpQueryRelayAdsRequest(&ports, _self));
    }
    return _store && _store->FindRelayServerAds(peerAds);
}

bool P2PRdv::IsUserAtPeer(const P2PUserId& userId, const P2PPeerId& peerId)
{
    // As the ads of the user found there, one of them valid: the latest
    // expiry of its locations at that peer is still to come.
    int64_t expiry = 0;
    // The order of the conditions matters: expiry is compared only after the store has filled it
    // in. The clock is the corrected one in seconds, not the microseconds used for searches. A
    // location with expiry 1000 counts at second 999 and no longer at 1000.
    return !userId.IsUnknownId() && !peerId.IsUnknownId() && _store &&
           _store->FindLocationExpiry(userId, peerId, expiry) && TTimestamp::correctedNow().getSeconds() < expiry;
}

void P2PRdv::ScheduleExternalDiscovery(const P2PUserId& userId, const P2PPeerId& peerId)
{
    ScheduleExternalDiscovery(userId, peerId, apr_time_now());
}

void P2PRdv::ScheduleExternalDiscovery(const P2PUserId& userId, const P2PPeerId& peerId, int64_t now)
{
    TSMutex::ScopedLock lock(_mutex);
    TASSERT(_logger, !userId.IsUnknownId() || !peerId.IsUnknownId());
    // With both ids known the search goes by peer. The request is then built from that id alone,
    // so asking for one peer on behalf of two different users gives the same search key and only
    // one search.
    const bool byUser = peerId.IsUnknownId();
    const ExternalSearchRequest request = byUser ? ExternalSearchRequest(userId) : ExternalSearchRequest(peerId);
    const std::string key = byUser ? userId.ToString() : peerId.ToString();
    const SearchKey searchKey(request.GetUserId().ToString(), request.GetPeerId().ToString());
    auto pending = _pending.find(searchKey);
    // A finished search can stay in the map until the next discovery pass clears it. It does not
    // hold back a new one, but it has to be erased below, because emplace would keep the old
    // entry.
    if (pending != _pending.end() && !pending->second.IsDone()) {
        P2PLog(_logger, 1, "Tried to schedule an external discovery for %s %s but aborted due to an existing search "
                           "request", userId.ToString().c_str(), peerId.ToString().c_str());
        return;
    }
    if (_searchBlocks.IsBlocked(key, true, now)) {
        P2PLog(_logger, 1, "Tried to schedule an external discovery for %s %s but aborted due to an existing search "
                           "block", userId.ToString().c_str(), peerId.ToString().c_str());
        return;
    }
    if (pending != _pending.end())
        _pending.erase(pending);
    _pending.emplace(searchKey, request);
    // The block is set only together with a new search. A call refused above changes nothing, so
    // repeated asking does not prolong the block.
    _searchBlocks.Add(key, TTimings::get(TTimings::P2PSearchBlock), false, now);
    P2PLog(_logger, 2, "Scheduled external discovery for %s %s", userId.ToString().c_str(),
           peerId.ToString().c_str());
}

void P2PRdv::ScheduleBuddyDiscovery(const P2PUserId& userId)
{
    ScheduleBuddyDiscovery(userId, apr_time_now());
}

void P2PRdv::ScheduleBuddyDiscovery(const P2PUserId& userId, int64_t now)
{
    // ScheduleExternalDiscovery locks _mutex again, so this relies on a mutex its owner may
    // re-enter.
    TSMutex::ScopedLock lock(_mutex);
    // The search comes before the buddy's block; in the other order the block could refuse the
    // very search it is meant to follow.
    ScheduleExternalDiscovery(userId, P2PPeerId(), now);
    _searchBlocks.Add(userId.ToString(), TTimings::get(TTimings::P2PBuddySearchBlock), true, now);
}

void P2PRdv::RemoveSearchBlock(const P2PUserId& userId)
{
    TSMutex::ScopedLock lock(_mutex);
    // Lifts the block only. A search of the user that is still pending goes on holding back a
    // second one.
    _searchBlocks.Remove(userId.ToString());
}

bool P2PRdv::LocateAtOnce(const P2PPeerId& peerId)
{
    return LocateAtOnce(peerId, apr_time_now());
}

bool P2PRdv::LocateAtOnce(const P2PPeerId& peerId, int64_t now)
{
    if (peerId.IsUnknownId() || !_active)
        return false;
    {
        TSMutex::ScopedLock lock(_mutex);
        const int64_t interval = TTimings::get(TTimings::P2PLocateAtOnceInterval);
        // Old entries go first, so a peer still present afterwards was asked within the interval.
        // With an interval of 10, a peer asked at 100 is refused at 109 and asked again at 110.
        for (auto it = _locatedAtOnce.begin(); it != _locatedAtOnce.end();)
            it = now - it->second >= interval ? _locatedAtOnce.erase(it) : std::next(it);
        // The time is noted under the lock and before sending, so two threads cannot both ask for
        // the same peer.
        if (!_locatedAtOnce.emplace(peerId, now).second)
            return false;
    }
    // Only the service places a user at a peer; its answer comes back as any
    // discovery's does, and the search blocks, meant for ids nobody showed,
    // do not hold it back.
    P2PLog(_logger, 2, "Asking the service at once for PID:%s", peerId.ToString().c_str());
    P2PPeerAdRequestXML queries;
    queries.AddPeerQuery(peerId);
    return SendToService(P2PHttpQueryAdsRequest(&queries, _self));
}

void P2PRdv::ProcessExternalDiscovery()
{
    if (!_discoveryCounter.CheckAndAdvance())
        return;
    // Posted before the return for an empty request; otherwise a period with nothing to ask would
    // end the chain.
    PostRun(_discoveryCounter.GetReadyTime());
    P2PPeerAdRequestXML queries;
    {
        TSMutex::ScopedLock lock(_mutex);
        for (auto it = _pending.begin(); it != _pending.end();) {
            ExternalSearchRequest& request = it->second;
            // Finished searches are cleared here, not when an answer arrives, so an entry may
            // outlive its answer until the next discovery pass.
            if (request.IsDone()) {
                it = _pending.erase(it);
                continue;
            }
            if (request.NextAttempt() == ExternalSearchRequest::Server) {
                P2PLog(_logger, 1, "Adding to server discovery message %s %s",
                       request.GetUserId().ToString().c_str(), request.GetPeerId().ToString().c_str());
                // The attempt is recorded as the query is added, while the lock is held and before
                // anything is sent.
                request.RecordAttempt(ExternalSearchRequest::Server);
                if (request.IsByUser())
                    queries.AddUserQuery(request.GetUserId());
                else
                    queries.AddPeerQuery(request.GetPeerId());
            }
            ++it;
        }
    }
    // The ids share one request, sent after the lock is released: two users and one peer waiting
    // for their server attempt give one request with three queries.
    if (queries.size() == 0)
        return;
    LOG4CXX_INFO(_logger, "Starting external discovery over the server");
    SendToService(P2PHttpQueryAdsRequest(&queries, _self));
}

// Posts no run of its own; the counter is looked at whenever another run happens. Discovery has
// already had its turn in that run, so searches scheduled here leave with a later one, and the
// search blocks apply to them too.
void P2PRdv::ScheduleSiblingDiscovery()
{
    if (!_siblingCounter.CheckAndAdvance())
        return;
    LOG4CXX_DEBUG(_logger, "Scheduling discovery of sibling peer ads");
    std::set<P2PUserId> userIds;
    _accessPoint->GetMyInfo()->GetUserIds(userIds);
    // Taken after the local info has been asked for its users, and held over the loop although
    // each call locks again.
    TSMutex::ScopedLock lock(_mutex);
    for (const P2PUserId& userId : userIds)
        ScheduleExternalDiscovery(userId, P2PPeerId());
}

// The requests carry _self so that the reply can reach OnServerReply. The result tells about the
// sending only, not about an answer.
bool P2PRdv::SendToService(const P2PHttpRequest& request)
{
    std::shared_ptr<P2PHttpTransportBridgeAbstract> bridge = _accessPoint->GetHttpTransportBridge();
    if (!bridge) {
        LOG4CXX_DEBUG(_logger, "No bridge to the central service, " << request.GetCommand() << " not sent");
        return false;
    }
    return bridge->Send(request);
}

std::shared_ptr<P2PMessage> P2PRdv::CreateMyPeerAdDistributionMessage()
{
    std::shared_ptr<P2PMessage> message;
    const P2PPeerId peerId = _accessPoint->GetMyInfo()->GetPeerId();
    if (peerId.IsUnknownId() || !BuildPeerDistributionMessage(peerId, message)) {
        LOG4CXX_WARN(_logger, "Unable to construct MyPeerAdDistributionMessage");
        return nullptr;
    }
    LOG4CXX_DEBUG(_logger, "Generated my peer ad distribution message");
    // A receiving rendezvous service drops a message without a source peer id, so the message
    // would be useless without this.
    message->Source().SetPeerId(peerId);
    return message;
}

std::shared_ptr<P2PMessage> P2PRdv::CreateMySiblingPeerAdDistributionMessage(const P2PUserId& userId)
{
    TASSERT(_logger, _accessPoint->GetMyInfo()->HaveUserId(userId));
    std::shared_ptr<P2PMessage> message;
    if (!BuildSiblingsDistributionMessage(userId, message)) {
        LOG4CXX_WARN(_logger, "Unable to construct MySiblingPeerAdDistributionMessage");
        return nullptr;
    }
    LOG4CXX_DEBUG(_logger, "Generated my siblings peer ad distribution message");
    message->Source().SetUserId(userId);
    message->Source().SetPeerId(_accessPoint->GetMyInfo()->GetPeerId());
    return message;
}

bool P2PRdv::BuildSiblingsDistributionMessage(const P2PUserId& userId, std::shared_ptr<P2PMessage>& message)
{
    std::list<std::shared_ptr<P2PPeerAd>> peerAds;
    // Builds only from what is stored here and starts no search. On a stopped service the lookup
    // fails as well, and the caller returns a null message.
    if (!FindPeerAd(userId, P2PPeerId(), false, peerAds)) {
        P2PLog(_logger, 3, "Unable to locally find any advertisement for siblings of UID:%s",
               userId.ToString().c_str());
        return false;
    }
    message = DistributionMessage(peerAds);
    return true;
}

bool P2PRdv::BuildPeerDistributionMessage(const P2PPeerId& peerId, std::shared_ptr<P2PMessage>& message)
{
    std::list<std::shared_ptr<P2PPeerAd>> found;
    if (!FindPeerAd(P2PUserId(), peerId, false, found)) {
        P2PLog(_logger, 3, "Unable to locally find any advertisement for PID:%s", peerId.ToString().c_str());
        return false;
    }
    // The peer without its users: the receiver is not told who else is here.
    std::list<std::shared_ptr<P2PPeerAd>> peerAds;
    for (const std::shared_ptr<P2PPeerAd>& peerAd : found) {
        // The ads found may be the very objects the cache holds. Clearing the user ids without
        // cloning would strip them for later lookups too.
        peerAds.push_back(peerAd->Clone());
        peerAds.back()->ClearUserIds();
    }
    message = DistributionMessage(peerAds);
    return true;
}

std::shared_ptr<P2PMessage> P2PRdv::DistributionMessage(const std::list<std::shared_ptr<P2PPeerAd>>& peerAds)
{
    P2PPeerAdDistributionXML distribution;
    for (const std::shared_ptr<P2PPeerAd>& peerAd : peerAds)
        distribution.AddAd(P2PPeerAdXML(peerAd));
    std::shared_ptr<P2PPeerAd> relay;
    // The relay's ad is added so the receiver also learns how to reach the relay. Without relay
    // settings, or with its ad not found locally, the message goes without it.
    if (GetMyRelayPeerAd(relay)) {
        LOG4CXX_TRACE(_logger, "Adding relay peer ad to distribution");
        distribution.AddAd(P2PPeerAdXML(relay));
    }
    auto element = std::make_shared<P2PMessageElement>();
    element->SetSerialContent(kAds, kAds, distribution);
    auto message = std::make_shared<P2PMessage>(false);
    message->AddElement(element);
    message->SetServiceId(P2PServiceId(kServiceId));
    return message;
}

bool P2PRdv::GetMyRelayPeerAd(std::shared_ptr<P2PPeerAd>& peerAd)
{
    std::shared_ptr<P2PMyInfo> myInfo = _accessPoint->GetMyInfo();
    if (!myInfo->HasRelaySettings())
        return false;
    const P2PPeerId relayPeerId = myInfo->GetRelayPeerId();
    if (relayPeerId.IsUnknownId())
        return false;
    std::list<std::shared_ptr<P2PPeerAd>> found;
    if (!FindPeerAd(P2PUserId(), relayPeerId, false, found)) {
        P2PLog(_logger, 3, "Unable to locally find any ads for relay with PID:%s", relayPeerId.ToString().c_str());
        return false;
    }
    // A successful lookup by peer id leaves one ad in the list, so the front is the relay's. On
    // the failing paths peerAd is left as the caller passed it.
    peerAd = found.front();
    return true;
}
