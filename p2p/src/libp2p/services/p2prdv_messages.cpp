// The rendezvous service's messages: what peers ask and tell it, what it
// answers, and the publication of the own advertisement.
#include "base/threadpool.h"
#include "base/ttimings.h"
#include "core/p2paccesspoint.h"
#include "core/p2pmessage.h"
#include "core/p2pmessageelement.h"
#include "core/p2pmyinfo.h"
#include "core/p2pusermanager.h"
#include "log/p2plog.h"
#include "log/tassert.h"
#include "services/p2pgls.h"
#include "services/p2phttpstoreadsrequest.h"
#include "services/p2ppeerad.h"
#include "services/p2ppeeradxml.h"
#include "services/p2prdv.h"
#include "storage/p2ppeeradsdb.h"
#include "transport/tcptransport.h"

#include <apr_time.h>

#include <set>
#include <vector>

namespace {
// These four names select the queue a record goes to and also name its content when it is encoded
// and decoded, so sender and receiver must use the same texts.
const char* const kQueries = "Queries";
const char* const kPorts = "Ports";
const char* const kAds = "Ads";
const char* const kInvalidPeerIds = "InvalidPeerIds";
// Bounds the memory of reports already sent; BroadcastInvalidPeerAd empties the set when it has
// reached this size.
const size_t kMaxInvalidBroadcasts = 100;

// Lets QueueElement treat the record types alike. The two request types name their sender a
// requester, and their plain overloads are preferred to this template.
template <class Record>
void setSender(Record& record, const P2PPeerId& peerId)
{
    record.SetSenderPeerId(peerId);
}
void setSender(P2PPeerAdRequestXML& record, const P2PPeerId& peerId)
{
    record.SetRequesterPeerId(peerId);
}
void setSender(P2PRelayAdRequestXML& record, const P2PPeerId& peerId)
{
    record.SetRequesterPeerId(peerId);
}
}

// A missing element is no failure: the result is true and queued stays as it was, so the caller
// can try the names one after another. A record is pushed only after it has decoded.
template <class Record>
bool P2PRdv::QueueElement(const P2PMessage& message, const char* name, TSQueue<Record>& queue, bool& queued)
{
    std::shared_ptr<P2PMessageElement> element;
    if (!message.FindElement(name, element))
        return true;
    auto record = std::make_shared<Record>();
    if (!element->GetSerialContent(name, *record))
        return false;
    // Set after decoding, so the source of the message stands and not anything the content may
    // have held. The later steps answer to this id and judge by it what the record may change.
    setSender(*record, message.Source().GetPeerId());
    queue.Push(record);
    queued = true;
    return true;
}

// Sorts the message into the queues and leaves the work to the pool, so the calling thread does no
// lookups.
void P2PRdv::OnIncomingMessage(std::shared_ptr<P2PMessage> message)
{
    if (!_active) {
        LOG4CXX_WARN(_logger, "OnIncomingMessage triggered while rdv is not active");
        return;
    }
    LOG4CXX_DEBUG(_logger, "Received incoming message");
    // Whatever it carries is answered to, or believed of, its source.
    if (message->Source().GetPeerId().IsUnknownId()) {
        LOG4CXX_WARN(_logger, "Dropped a rendezvous message without source peer id");
        return;
    }
    bool queued = false;
    // One message may carry several kinds of record. The names are tried in order and the first
    // that fails to decode ends the chain. A single run is enough for one message, because a run
    // takes one record from each queue.
    if (!QueueElement(*message, kQueries, _peerAdRequests, queued))
        LOG4CXX_ERROR(_logger, "Got a message with P2P_PEER_AD_REQUEST_XML but unable to decode it");
    else if (!QueueElement(*message, kPorts, _relayAdRequests, queued))
        LOG4CXX_ERROR(_logger, "Got a message with P2P_RELAY_AD_REQUEST_XML but unable to decode it");
    else if (!QueueElement(*message, kAds, _distributions, queued))
        LOG4CXX_ERROR(_logger, "Got a message with P2P_PEER_AD_DISTRIBUTION_LIST_XML but unable to decode it");
    else if (!QueueElement(*message, kInvalidPeerIds, _invalidPeerIds, queued))
        LOG4CXX_ERROR(_logger, "Got a message with P2P_INVALID_PEER_ID_LIST_XML but unable to decode it");
    else if (queued)
        PostRun(apr_time_now());
}

// Answers from what is known here: a miss for the requested id starts no search on the requester's
// behalf. The set answered keeps a peer from being listed twice when several keys lead to it.
void P2PRdv::ProcessPeerAdRequest()
{
    std::shared_ptr<P2PPeerAdRequestXML> request;
    if (!_peerAdRequests.TryPop(request))
        return;
    LOG4CXX_DEBUG(_logger, "Processing peer ad request message");
    std::vector<P2PPeerAdSearchKey> keys;
    request->GetSearchKeys(keys);
    std::set<P2PPeerId> answered;
    P2PPeerAdDistributionXML answer;
    for (const P2PPeerAdSearchKey& key : keys) {
        std::list<std::shared_ptr<P2PPeerAd>> found;
        FindPeerAd(key.GetUserId(), key.GetPeerId(), false, found);
        for (const std::shared_ptr<P2PPeerAd>& peerAd : found) {
            if (answered.count(peerAd->GetPeerId()) > 0)
                continue;
            // A relayed peer comes with its relay.
            if (peerAd->HasRelaySettings()) {
                const P2PPeerId relay = peerAd->GetRelaySettings()->GetPeerId();
                std::list<std::shared_ptr<P2PPeerAd>> relays;
                // The insert comes first, so each relay is looked up once per request, found or
                // not. Unlike the requested ids, a missing relay is searched for at the service.
                // With two clients A and B of one relay, the answer lists the relay, A, then B.
                if (answered.insert(relay).second && FindPeerAd(P2PUserId(), relay, true, relays))
                    for (const std::shared_ptr<P2PPeerAd>& relayAd : relays)
                        answer.AddAd(P2PPeerAdXML(relayAd));
            }
            answer.AddAd(P2PPeerAdXML(peerAd));
            answered.insert(peerAd->GetPeerId());
        }
    }
    SendPeerAdDistribution(request->GetRequesterPeerId(), answer);
}

// FindRelayServerAds may also put the question to the central service. That answer is too late for
// this requester but serves later ones.
void P2PRdv::ProcessRelayAdRequest()
{
    std::shared_ptr<P2PRelayAdRequestXML> request;
    if (!_relayAdRequests.TryPop(request))
        return;
    LOG4CXX_DEBUG(_logger, "Processing relay ad request message");
    P2PPeerAdDistributionXML answer;
    std::list<std::shared_ptr<P2PPeerAd>> relays;
    if (FindRelayServerAds(relays))
        for (const std::shared_ptr<P2PPeerAd>& relay : relays)
            answer.AddAd(P2PPeerAdXML(relay));
    SendPeerAdDistribution(request->GetRequesterPeerId(), answer);
}

void P2PRdv::ProcessPeerAdDistribution()
{
    std::shared_ptr<P2PPeerAdDistributionXML> ads;
    if (!_distributions.TryPop(ads))
        return;
    LOG4CXX_DEBUG(_logger, "Processing peer ad distribution message");
    // The sender tells the two origins apart. OnIncomingMessage refuses an unknown source and
    // stamps the others, while OnServerReply clears the sender, so a record without one came from
    // the service and its ads are taken whole.
    if (!ads->GetSenderPeerId().IsUnknownId()) {
        TakePeerDistribution(*ads);
        return;
    }
    for (size_t i = 0; i < ads->size(); ++i) {
        // A refused one was logged by ToPeerAd; an expired one is dropped silently.
        std::shared_ptr<P2PPeerAd> peerAd = ads->at(i).ToPeerAd();
        if (peerAd && peerAd->IsValid())
            AddPeerAd(peerAd);
    }
}

// Builds a new ad from what the sender may say about itself and what the store already holds,
// instead of storing the one received. Users and leaderships that are not held are left out and
// asked of the service; its answer comes back without a sender and is then stored in full.
void P2PRdv::TakePeerDistribution(const P2PPeerAdDistributionXML& ads)
{
    const P2PPeerId sender = ads.GetSenderPeerId();
    for (size_t i = 0; i < ads.size(); ++i) {
        std::shared_ptr<P2PPeerAd> told = ads.at(i).ToPeerAd();
        if (!told || !told->IsValid())
            continue;
        // An ad about another peer serves only as a hint that the peer exists. None of its content
        // is kept, and the search is subject to the usual blocks.
        if (told->GetPeerId() != sender) {
            P2PLog(_logger, 1, "PID: %s told of PID: %s, looked up instead", sender.ToString().c_str(),
                   told->GetPeerId().ToString().c_str());
            ScheduleExternalDiscovery(P2PUserId(), told->GetPeerId());
            continue;
        }
        std::shared_ptr<P2PPeerAd> stored;
        if (_store)
            _store->FindPeerAd(sender, stored, true);
        // Starting from an empty ad means a field is taken over only by a line here. A field added
        // to the ad later stays at its default for peers' ads until it is handled in this place.
        auto taken = std::make_shared<P2PPeerAd>();
        taken->SetPeerId(sender);
        taken->SetHostname(told->GetHostname());
        taken->SetPort(told->GetPort());
        taken->SetRelaySettings(told->GetRelaySettings());
        taken->SetExpiry(told->GetExpiry());
        // Being a relay is taken from the stored ad, not from what the sender says; with no stored
        // ad it is false.
        taken->SetIsRelay(stored && stored->IsRelay());
        bool unheldUser = false;
        bool unheldLead = false;
        std::set<P2PUserId> ids;
        told->GetUserIds(ids);
        for (const P2PUserId& userId : ids) {
            // If the sender names two users and the store places only the first at this peer, the
            // ad keeps the first, and unheldUser makes the service be asked about the second.
            if (IsUserAtPeer(userId, sender))
                taken->AddUserId(userId);
            else
                unheldUser = true;
        }
        ids.clear();
        told->GetLeaderOf(ids);
        for (const P2PUserId& userId : ids) {
            // Leadership is compared with the stored ad of the sender, so without one each claimed
            // lead counts as unheld.
            if (stored && stored->IsLeaderOf(userId))
                taken->AddLeaderOf(userId);
            else
                unheldLead = true;
        }
        if (unheldUser || unheldLead)
            P2PLog(_logger, 2, "PID: %s named ids the service has not confirmed, looked up", sender.ToString().c_str());
        // The sender's own ad came over its authenticated connection: no
        // search block keeps the service from being asked where its users are.
        if (unheldUser)
            LocateAtOnce(sender);
        else if (unheldLead)
            ScheduleExternalDiscovery(P2PUserId(), sender);
        // Added even when ids were left out, so the new address and expiry take effect without
        // waiting for the service. With no user left, AddPeerAd passes the ad to the peer object
        // instead of the user manager.
        AddPeerAd(taken);
    }
}

// Each reported id is judged separately, so one report can delete some ads and merely trigger a
// search for others.
void P2PRdv::ProcessInvalidPeerAds()
{
    std::shared_ptr<P2PPeerAdInvalidXML> invalid;
    if (!_invalidPeerIds.TryPop(invalid))
        return;
    LOG4CXX_DEBUG(_logger, "Processing invalid peer ads message");
    std::vector<P2PPeerId> peerIds;
    invalid->GetPeerIds(peerIds);
    for (const P2PPeerId& peerId : peerIds) {
        if (!MayInvalidate(peerId, invalid->GetSenderPeerId())) {
            // Not the sender's to delete: asked again at the service instead.
            P2PLog(_logger, 2, "PID: %s reported PID: %s invalid, cached ad dropped and looked up",
                   invalid->GetSenderPeerId().ToString().c_str(), peerId.ToString().c_str());
            {
                // Only the cached copy goes; the stored ad stays and the next lookup reads it
                // again. The service's answer can then replace it through AddPeerAd.
                TSMutex::ScopedLock lock(_mutex);
                _cache.erase(peerId);
            }
            ScheduleExternalDiscovery(P2PUserId(), peerId);
            continue;
        }
        if (DeletePeerAd(peerId))
            P2PLog(_logger, 2, "Deleted peer ad for PID: %s from database after receiving P2PPeerAdInvalidXML "
                               "distribution", peerId.ToString().c_str());
        else
            P2PLog(_logger, 3, "Asked to delete peer ad for PID: %s from database after receiving "
                               "P2PPeerAdInvalidXML distribution but not able to delete", peerId.ToString().c_str());
    }
}

bool P2PRdv::MayInvalidate(const P2PPeerId& peerId, const P2PPeerId& sender)
{
    // Checked before the comparison below, where an unknown reported id would equal an unknown
    // sender.
    if (sender.IsUnknownId())
        return false;
    if (peerId == sender)
        return true;
    std::shared_ptr<P2PPeerAd> stored;
    // The relay is read from the stored ad and not from anything in the report. With no stored ad,
    // or one without relay settings, the report is refused.
    return _store && _store->FindPeerAd(peerId, stored, false) && stored->HasRelaySettings() &&
           stored->GetRelaySettings()->GetPeerId() == sender;
}

// With nothing found no message goes out, so a requester cannot tell an empty result from a lost
// answer.
void P2PRdv::SendPeerAdDistribution(const P2PPeerId& peerId, const P2PPeerAdDistributionXML& ads)
{
    if (ads.size() == 0)
        return;
    P2PLog(_logger, 1, "Sending peer ad distribution message to PID: %s with %i messages", peerId.ToString().c_str(),
           static_cast<int>(ads.size()));
    SendRdvMessage(peerId, kAds, ads);
}

// Wraps one record in a message to a single peer's rendezvous service. Without a transport the
// message is let go quietly, and as nothing is returned, callers cannot learn whether it left.
void P2PRdv::SendRdvMessage(const P2PPeerId& destination, const char* elementName, const TSerialXML::Leaf& record)
{
    TASSERT(_logger, !destination.IsUnknownId());
    auto element = std::make_shared<P2PMessageElement>();
    element->SetSerialContent(elementName, elementName, record);
    auto message = std::make_shared<P2PMessage>(false);
    message->AddElement(element);
    message->Destination().SetPeerId(destination);
    message->SetServiceId(P2PServiceId(kServiceId));
    P2PLog(_logger, 1, "Sending rdv message type %s to PID: %s", elementName, destination.ToString().c_str());
    if (std::shared_ptr<TCPTransport> transport = _accessPoint->GetTransport())
        transport->Send(message, TTimings::get(TTimings::P2PMessageLifetime), 0);
}

// The ad is stored locally before it is published. The user manager is updated here for an ad with
// users whether or not AddPeerAd knew one of them.
void P2PRdv::OnMyInfoChange(std::shared_ptr<P2PPeerAd> peerAd)
{
    if (!_active) {
        LOG4CXX_WARN(_logger, "OnMyInfoChange triggered while rdv is not active");
        return;
    }
    LOG4CXX_INFO(_logger, "Received new updated my peer ad");
    AddPeerAd(peerAd);
    std::shared_ptr<P2PUserManager> userManager = _accessPoint->GetUserManager();
    if (!peerAd->HasNoUserIds() && userManager)
        userManager->UpdateFromPeerAd(peerAd);
    PublishPeerAd(peerAd);
}

// Differs from OnMyInfoChange in leaving the user manager to AddPeerAd, which updates it only when
// one of the ad's users is known.
void P2PRdv::OnPeerInfoUpdate(std::shared_ptr<P2PPeerAd> peerAd)
{
    if (!_active) {
        LOG4CXX_WARN(_logger, "OnPeerInfoUpdate triggered while rdv is not active");
        return;
    }
    LOG4CXX_INFO(_logger, "Received new my peer ad with updated peer information");
    AddPeerAd(peerAd);
    PublishPeerAd(peerAd);
}

// Takes two independent ways: the central service gets the ad as a store request, and the peers on
// the local users' lists get the same content as an ordinary distribution. A failure of the first
// does not hold back the second.
void P2PRdv::PublishPeerAd(const std::shared_ptr<P2PPeerAd>& peerAd)
{
    LOG4CXX_INFO(_logger, "Publishing peer ad to the network");
    P2PPeerAdDistributionXML ads;
    ads.AddAd(P2PPeerAdXML(peerAd));
    SendToService(P2PHttpStoreAdsRequest(&ads, _self));
    auto element = std::make_shared<P2PMessageElement>();
    element->SetSerialContent(kAds, kAds, ads);
    auto message = std::make_shared<P2PMessage>(false);
    message->SetServiceId(P2PServiceId(kServiceId));
    message->AddElement(element);
    message->SetDeliverToAllPeers(true);
    std::shared_ptr<P2PGls> gls = _accessPoint->GetGls();
    // With no one to send it, or when the sending is refused, the message is marked as dropped
    // here, since nothing further will happen to it.
    if (!gls || !gls->SendToMyLists(message, false, 2))
        message->SetDropped(message);
}

bool P2PRdv::BroadcastInvalidPeerAd(const P2PPeerId& invalidPeerId, const P2PPeerId& destination)
{
    if (destination.IsUnknownId()) {
        P2PLog(_logger, 3, "Dropped an invalid peer ad report of PID: %s without destination",
               invalidPeerId.ToString().c_str());
        return false;
    }
    {
        TSMutex::ScopedLock lock(_mutex);
        // Checked before the insert: with 100 pairs held, the next call empties the set and its
        // own pair becomes the only entry. A pair sent shortly before is therefore sent again
        // after that.
        if (_invalidBroadcasts.size() >= kMaxInvalidBroadcasts)
            _invalidBroadcasts.clear();
        // The pair is noted under the lock and before sending, so two threads cannot both send it.
        // A repeat returns true as well: to the caller the destination counts as told.
        if (!_invalidBroadcasts.emplace(invalidPeerId, destination).second) {
            P2PLog(_logger, 1, "Asked to send invalid peer ad PID: %s broadcast to PID: %s but cancelled since "
                               "another broadcast was recently sent", invalidPeerId.ToString().c_str(),
                   destination.ToString().c_str());
            return true;
        }
    }
    P2PPeerAdInvalidXML invalid;
    invalid.AddPeerId(invalidPeerId);
    P2PLog(_logger, 2, "Sending invalid peer ad broadcast to PID: %s", destination.ToString().c_str());
    SendRdvMessage(destination, kInvalidPeerIds, invalid);
    return true;
}

// Takes a reply in but does not apply it; the ads are checked for expiry and stored by the run
// posted at the end. Statuses from 200 to 299 pass, so 204 goes on to the content check and 304
// ends here.
void P2PRdv::OnServerReply(long status, const std::shared_ptr<TSerialXML::Leaf>& reply)
{
    if (!_active) {
        LOG4CXX_WARN(_logger, "OnServerReply triggered while rdv is not active");
        return;
    }
    if (status < 200 || status > 299) {
        P2PLog(_logger, 3, "Web server replied with error %li ", status);
        return;
    }
    LOG4CXX_DEBUG(_logger, "Received reply from web server");
    // The cast gives null for an absent reply as well as for one of another type, so the single
    // test below covers both. The name is checked too, since the type alone does not show that it
    // is an "Ads" record.
    auto ads = std::dynamic_pointer_cast<P2PPeerAdDistributionXML>(reply);
    if (!ads || std::string(ads->name()) != kAds) {
        LOG4CXX_DEBUG(_logger, "Received invalid of empty reply from the server");
        return;
    }
    // The service's answer vouches for whole advertisements.
    ads->SetSenderPeerId(P2PPeerId());
    // Having no sender, the record takes the branch of ProcessPeerAdDistribution that stores ads
    // whole. It must be in the queue before the run is posted, or that run could find nothing.
    _distributions.Push(ads);
    PostRun(apr_time_now());
}
