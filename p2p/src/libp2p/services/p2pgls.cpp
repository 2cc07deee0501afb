/*
 * Keeps buddy lists in a table, caches them in memory and fans messages out to their members.
 * Sending goes through LoadGlobalList, which fills the cache, then gathers recipients under the
 * mutex and hands them to SendCopies after letting it go. Changes to a list, whether from a local
 * call or a received message, drop the cached copy and write the table, so the next use reads the
 * list afresh. The periodic run sends out the local users' lists when that is due, then drains the
 * queue filled by OnIncomingMessage, and posts its own successor while the service is active.
 */
#include "services/p2pgls.h"

#include "base/threadpool.h"
#include "base/ttimings.h"
#include "core/p2paccesspoint.h"
#include "core/p2pmessage.h"
#include "core/p2pmessageelement.h"
#include "core/p2pmyinfo.h"
#include "core/p2puser.h"
#include "core/p2pusermanager.h"
#include "core/tdeadlockdetectormanager.h"
#include "log/tassert.h"
#include "services/p2pglsincrementaluserlistxml.h"
#include "services/p2prdv.h"
#include "storage/p2pbuddylisttable.h"
#include "transport/tcptransport.h"

#include <apr_time.h>

#include <vector>

namespace {
// Names the message element and its serial content alike; DistributeMyLists writes under it and
// ProcessIncomingMessage looks it up, so both sides must keep the same name.
const char* const kListName = P2PGlsIncrementalUserListXML::kName;
}

std::shared_ptr<P2PGls> P2PGls::Create(const std::shared_ptr<P2PAccessPoint>& accessPoint)
{
    auto gls = std::make_shared<P2PGls>(accessPoint);
    // Cannot be done in the constructor, where no shared pointer exists yet. Start, Stop and
    // PostRun lock _self, and PostRun posts nothing when it is empty.
    gls->_self = gls;
    return gls;
}

P2PGls::P2PGls(const std::shared_ptr<P2PAccessPoint>& accessPoint)
    : _logger(getLogger("Zorbel.P2P.ServiceLayer.P2PGls")),
      _mutex(std::make_shared<TSMutex>("P2PGlsMutex")),
      _deadlockUnit(TDeadlockDetectorManager::GetInstance()->Register(_mutex, "Gls _mutex")),
      _accessPoint(accessPoint),
      _distributionCounter(TTimings::get(TTimings::P2PGlsDistributionPeriod))
{
    const P2PPeerId peerId = accessPoint->GetMyInfo()->GetPeerId();
    // With an unknown local peer id there is no table, yet the object is still built; hence the
    // null checks on _table throughout.
    if (!peerId.IsUnknownId()) {
        std::weak_ptr<P2PAccessPoint> weak = accessPoint;
        // The callback holds the access point weakly, so the table does not keep it alive; once it
        // is gone, the callback yields an empty set of users.
        _table = std::make_unique<P2PBuddyListTable>(accessPoint->GetDatabaseManager(), peerId.ToString(), [weak] {
            std::set<P2PUserId> users;
            if (std::shared_ptr<P2PAccessPoint> held = weak.lock())
                held->GetMyInfo()->GetUserIds(users);
            return users;
        });
    }
    if (!_table)
        LOG4CXX_ERROR(_logger, "Unable to open buddy list table");
}

// Defined here because the header only forward-declares P2PBuddyListTable, and the unique_ptr
// needs the complete type to delete it.
P2PGls::~P2PGls() = default;

void P2PGls::Start()
{
    std::shared_ptr<P2PAccessPoint> accessPoint = _accessPoint.lock();
    // The access point is tested first, so a failed start leaves the service inactive and a later
    // Start can succeed. The exchange lets one caller through; a repeated Start posts no second
    // chain of runs.
    if (!accessPoint || _active.exchange(true))
        return;
    if (std::shared_ptr<TCPTransport> transport = accessPoint->GetTransport())
        transport->Add(kServiceId, _self.lock());
    PostRun(apr_time_now() + TTimings::get(TTimings::P2PGlsFirstRun));
}

void P2PGls::Stop()
{
    // Cleared before the tasks are removed: a run already under way may still post a successor
    // after RemoveTasks, but that one returns at the _active test in ThreadPoolCallback.
    _active = false;
    std::shared_ptr<P2PAccessPoint> accessPoint = _accessPoint.lock();
    if (!accessPoint)
        return;
    if (std::shared_ptr<TCPTransport> transport = accessPoint->GetTransport())
        transport->Remove(kServiceId, _self.lock());
    // Matches the owner pointer that PostRun gives with each task.
    accessPoint->GetThreadPool()->RemoveTasks(this);
}

void P2PGls::PostRun(int64_t when)
{
    std::shared_ptr<P2PAccessPoint> accessPoint = _accessPoint.lock();
    if (std::shared_ptr<P2PGls> self = _self.lock())
        if (accessPoint)
            accessPoint->GetThreadPool()->AddTask(ThreadPoolTask(self, when, this));
}

void P2PGls::ThreadPoolCallback()
{
    if (!_active)
        return;
    // Checked only once per run, so a distribution starts at the first run after it falls due, not
    // at the exact moment.
    if (_distributionCounter.CheckAndAdvance())
        DistributeMyLists();
    ProcessIncomingMessages();
    // The delay counts from the end of this run's work, so a slow run pushes the next one back.
    if (_active)
        PostRun(apr_time_now() + TTimings::get(TTimings::P2PGlsPeriod));
}

void P2PGls::DistributeMyLists()
{
    std::shared_ptr<P2PAccessPoint> accessPoint = _accessPoint.lock();
    if (!accessPoint || !_table)
        return;
    std::set<P2PUserId> users;
    accessPoint->GetMyInfo()->GetUserIds(users);
    for (const P2PUserId& user : users) {
        P2PGlsIncrementalUserListXML userList(kListName, nullptr);
        if (!_table->GetFullUserList(user, userList))
            continue;
        auto element = std::make_shared<P2PMessageElement>();
        element->SetSerialContent(kListName, kListName, userList);
        auto message = std::make_shared<P2PMessage>(false);
        message->SetServiceId(P2PServiceId(kServiceId));
        message->AddElement(element);
        LOG4CXX_INFO(_logger, "Distributing buddy list for UID: " << user.ToString());
        // Direction 1 takes in the owner too, as LoadGlobalList adds it, which is how the user's
        // other peers get the list. Only copies are sent; when there are none, the original is
        // marked dropped.
        if (!SendToGlobalList(user, message, true, 1))
            message->SetDropped(message);
    }
}

void P2PGls::OnIncomingMessage(std::shared_ptr<P2PMessage> message)
{
    LOG4CXX_DEBUG(_logger, "Received incoming message");
    // Takes only the queue's own lock, so the delivering thread does not wait for the service
    // mutex or the table.
    _incoming.Push(message);
}

void P2PGls::ProcessIncomingMessages()
{
    std::shared_ptr<P2PMessage> message;
    // A false result stops the drain, and what is left waits for the next run. With a message from
    // this peer queued before a valid list, the first is popped and discarded and the second is
    // handled one period later.
    while (_incoming.TryPop(message))
        if (!ProcessIncomingMessage(message))
            return;
}

bool P2PGls::ProcessIncomingMessage(const std::shared_ptr<P2PMessage>& message)
{
    std::shared_ptr<P2PAccessPoint> accessPoint = _accessPoint.lock();
    if (!accessPoint)
        return false;
    std::shared_ptr<P2PMyInfo> myInfo = accessPoint->GetMyInfo();
    const P2PPeerId source = message->Source().GetPeerId();
    if (source == myInfo->GetPeerId()) {
        LOG4CXX_TRACE(_logger, "Received a message from myself, ignoring");
        return false;
    }
    if (myInfo->HaveUserId(message->Source().GetUserId())) {
        LOG4CXX_DEBUG(_logger, "Received a list from a different peer with the same user id, ignoring");
        return false;
    }
    std::shared_ptr<P2PMessageElement> element;
    // A message without the list element is skipped and the drain goes on.
    if (!message->FindElement(kListName, element))
        return true;
    P2PGlsIncrementalUserListXML userList(kListName, nullptr);
    if (!element->GetSerialContent(kListName, userList)) {
        LOG4CXX_ERROR(_logger, "Got a message with GLS_INCREMENTAL_USER_LIST but unable to decode it");
        return false;
    }
    const P2PUserId owner = userList.GetUserId();
    // A local user's list is changed only through AddToGlobalList and RemoveFromGlobalList here,
    // so a received one must not overwrite it.
    if (owner.IsUnknownId() || myInfo->HaveUserId(owner)) {
        LOG4CXX_WARN(_logger, "Dropped a list without owner or of a local user from PID: " << source.ToString());
        return true;
    }
    // Only a peer of the owner speaks for the owner's list; an unknown one
    // is looked up, and its next distribution counts.
    std::shared_ptr<P2PRdv> rdv = accessPoint->GetRdv();
    if (!rdv || source.IsUnknownId() || !rdv->IsUserAtPeer(owner, source)) {
        LOG4CXX_WARN(_logger, "Dropped the list of UID: " << owner.ToString() << " from PID: " << source.ToString()
                                                          << ", not a peer of that user");
        if (rdv)
            rdv->ScheduleExternalDiscovery(owner, P2PPeerId());
        return true;
    }
    UpdateGlobalList(userList);
    return true;
}

void P2PGls::UpdateGlobalList(const P2PGlsIncrementalUserListXML& userList)
{
    TSMutex::ScopedLock lock(_mutex);
    const P2PUserId owner = userList.GetUserId();
    // Dropped rather than updated in place: the next LoadGlobalList reads the stored result from
    // the table.
    _cache.erase(owner);
    LOG4CXX_DEBUG(_logger, "Updating global list for UID: " << owner.ToString());
    if (_table)
        _table->StoreUserList(userList);
}

// Makes sure the list is cached, and returns false when there is none. The table is read and the
// rendezvous service called without the mutex, which is taken only to look into the cache and to
// fill it.
bool P2PGls::LoadGlobalList(const P2PUserId& listOwner)
{
    {
        TSMutex::ScopedLock lock(_mutex);
        if (_cache.count(listOwner) > 0)
            return true;
    }
    std::shared_ptr<P2PAccessPoint> accessPoint = _accessPoint.lock();
    if (!accessPoint)
        return false;
    auto list = std::make_shared<P2PGlsList>();
    // A failed read is not the end: a local owner still gets a list holding just itself.
    if (!_table || !_table->LoadBuddyList(listOwner, *list))
        LOG4CXX_DEBUG(_logger, "Could not find buddy list in database for UID: " << listOwner.ToString());
    std::shared_ptr<P2PMyInfo> myInfo = accessPoint->GetMyInfo();
    const bool local = myInfo->HaveUserId(listOwner);
    // Runs only when the list was not cached, and before the owner is inserted, so it goes over
    // the stored entries, of both directions.
    if (local || myInfo->IsLeaderOf(listOwner))
        if (std::shared_ptr<P2PRdv> rdv = accessPoint->GetRdv())
            for (const auto& entry : list->GetEntries())
                rdv->ScheduleBuddyDiscovery(entry.first);
    // Nothing is cached for such an owner, so each later call asks the table again.
    if (list->Empty() && !local)
        return false;
    // Lives in the cached list only, not in the table. For stored entries A with 1 and B with 0
    // and owner C, the cache holds A 1, B 0, C 1: filter 1 then picks A and C, filter 0 picks B.
    list->Insert(listOwner, 1);
    TSMutex::ScopedLock lock(_mutex);
    // If another thread cached the same list meanwhile, emplace keeps that one and discards this.
    _cache.emplace(listOwner, list);
    return true;
}

bool P2PGls::HasGlobalList(const P2PUserId& listOwner)
{
    TASSERT(_logger, !listOwner.IsUnknownId());
    return LoadGlobalList(listOwner);
}

bool P2PGls::Passes(int direction, int directionFilter)
{
    // A filter of 2 or -1, for example, lets both directions through.
    if (directionFilter == 0 || directionFilter == 1)
        return direction == directionFilter;
    return true;
}

bool P2PGls::SendToGlobalList(const P2PUserId& listOwner, const std::shared_ptr<P2PMessage>& message)
{
    return SendToGlobalList(listOwner, message, false, 1);
}

bool P2PGls::SendToGlobalList(const P2PUserId& listOwner, const std::shared_ptr<P2PMessage>& message,
                              bool onlyReachable, int directionFilter)
{
    TASSERT(_logger, !listOwner.IsUnknownId());
    LOG4CXX_TRACE(_logger, "SendToGlobalList called");
    if (!LoadGlobalList(listOwner)) {
        LOG4CXX_WARN(_logger, "Asked to send to global list of UID:" << listOwner.ToString()
                                                                      << ", but no such list exist");
        return false;
    }
    std::set<P2PUserId> recipients;
    {
        TSMutex::ScopedLock lock(_mutex);
        auto found = _cache.find(listOwner);
        // Can happen even after a successful load: the mutex was free in between, and an add, a
        // removal or a received list may have erased the entry.
        if (found == _cache.end()) {
            LOG4CXX_ERROR(_logger, "No global list or global list contains no information UID: "
                                       << listOwner.ToString());
            return false;
        }
        LOG4CXX_DEBUG(_logger, "Trying to send to global list of UID: " << listOwner.ToString());
        for (const auto& entry : found->second->GetEntries())
            if (Passes(entry.second, directionFilter))
                recipients.insert(entry.first);
    }
    return SendCopies(message, recipients, onlyReachable, "No information is known about UID: ");
}

bool P2PGls::SendToMyLists(const std::shared_ptr<P2PMessage>& message, bool onlyReachable, int directionFilter)
{
    std::shared_ptr<P2PAccessPoint> accessPoint = _accessPoint.lock();
    std::set<P2PUserId> users;
    if (accessPoint)
        accessPoint->GetMyInfo()->GetUserIds(users);
    if (users.empty()) {
        LOG4CXX_WARN(_logger, "SendToMyLists aborted, no users to send the message");
        return false;
    }
    // A set, so a buddy shared by two local users gets one copy.
    std::set<P2PUserId> recipients;
    for (const P2PUserId& user : users) {
        if (!LoadGlobalList(user)) {
            LOG4CXX_WARN(_logger, "SendToMyLists, No global list or global list contains no information for UID"
                                      << user.ToString());
            continue;
        }
        // Taken anew for each user, after LoadGlobalList, which takes the mutex itself and calls
        // other services without it.
        TSMutex::ScopedLock lock(_mutex);
        auto found = _cache.find(user);
        if (found == _cache.end()) {
            LOG4CXX_ERROR(_logger, "SendToMyLists Unable to find global list UID:" << user.ToString());
            continue;
        }
        for (const auto& entry : found->second->GetEntries())
            if (Passes(entry.second, directionFilter))
                recipients.insert(entry.first);
    }
    return SendCopies(message, recipients, onlyReachable, "No information is known about UID");
}

bool P2PGls::SendCopies(const std::shared_ptr<P2PMessage>& message, const std::set<P2PUserId>& recipients,
                        bool onlyReachable, const char* unknownText)
{
    std::shared_ptr<P2PAccessPoint> accessPoint = _accessPoint.lock();
    if (!accessPoint)
        return false;
    std::shared_ptr<P2PUserManager> userManager = accessPoint->GetUserManager();
    const P2PPeerId myPeerId = accessPoint->GetMyInfo()->GetPeerId();
    std::vector<std::shared_ptr<P2PMessage>> copies;
    for (const P2PUserId& user : recipients) {
        std::shared_ptr<P2PUser> known;
        // Without a user manager every user counts as unreachable. When onlyReachable is false,
        // nothing is looked up and known stays null.
        if (onlyReachable && (!userManager || !userManager->FindUser(user, known) || !known->HasPeers())) {
            LOG4CXX_TRACE(_logger, unknownText << user.ToString() << ", message not sent");
            continue;
        }
        LOG4CXX_DEBUG(_logger, "Sending to UID: " << user.ToString());
        // Each recipient needs a message of its own, because the destination differs; the caller's
        // message keeps its addresses.
        std::shared_ptr<P2PMessage> copy = message->Clone();
        copy->Source().SetPeerId(myPeerId);
        copy->ClearFinalDestination();
        copy->Destination().SetUserId(user);
        copies.push_back(copy);
    }
    std::shared_ptr<TCPTransport> transport = accessPoint->GetTransport();
    if (!transport)
        return false;
    for (const std::shared_ptr<P2PMessage>& copy : copies)
        transport->Send(copy, TTimings::get(TTimings::P2PMessageLifetime), 0);
    // True means that copies were handed to the transport, not that they arrived.
    return !copies.empty();
}

void P2PGls::AddToGlobalList(const P2PUserId& listOwner, const P2PUserId& newEntry, int& direction)
{
    TASSERT(_logger, !listOwner.IsUnknownId());
    TASSERT(_logger, !newEntry.IsUnknownId());
    {
        TSMutex::ScopedLock lock(_mutex);
        LOG4CXX_DEBUG(_logger, "Asked to add UID: " << newEntry.ToString() << " to global list "
                                                    << listOwner.ToString());
        // The owner's own entry is added in memory by LoadGlobalList, so it is not stored as a
        // buddy.
        if (newEntry == listOwner) {
            LOG4CXX_WARN(_logger, "Asked to add list owner UID: " << listOwner.ToString()
                                                                  << " to its own global list, aborted");
            return;
        }
        // Erased before the outcome is known; if the add fails, the only cost is a reload from the
        // table.
        _cache.erase(listOwner);
        if (!_table || !_table->AddBuddy(listOwner, newEntry, direction, false)) {
            LOG4CXX_DEBUG(_logger, "Unable to add buddy UID" << newEntry.ToString() << " to global list of "
                                                             << listOwner.ToString()
                                                             << " either the sql operation failed or the buddy "
                                                                "already part of the list ");
            return;
        }
    }
    // The block above has released the mutex, so the rendezvous service and the transport are
    // called without it.
    std::shared_ptr<P2PAccessPoint> accessPoint = _accessPoint.lock();
    if (!accessPoint || !accessPoint->GetMyInfo()->HaveUserId(listOwner))
        return;
    // The new buddy's peers learn at once where the owner's peers are.
    std::shared_ptr<P2PRdv> rdv = accessPoint->GetRdv();
    std::shared_ptr<P2PMessage> siblings = rdv ? rdv->CreateMySiblingPeerAdDistributionMessage(listOwner) : nullptr;
    std::shared_ptr<TCPTransport> transport = accessPoint->GetTransport();
    if (siblings && transport) {
        siblings->Destination().SetUserId(newEntry);
        transport->Send(siblings);
    }
}

void P2PGls::RemoveFromGlobalList(const P2PUserId& listOwner, const P2PUserId& entry, int& direction)
{
    std::shared_ptr<P2PAccessPoint> accessPoint = _accessPoint.lock();
    // Lifts the block of the list owner, not of the removed entry, and does so before the mutex is
    // taken.
    if (std::shared_ptr<P2PRdv> rdv = accessPoint ? accessPoint->GetRdv() : nullptr)
        rdv->RemoveSearchBlock(listOwner);
    TASSERT(_logger, !listOwner.IsUnknownId());
    TASSERT(_logger, !entry.IsUnknownId());
    TSMutex::ScopedLock lock(_mutex);
    LOG4CXX_DEBUG(_logger, "Asked to remove UID: " << entry.ToString() << " from global list of "
                                                   << listOwner.ToString());
    // Erasing and removing share one hold of the mutex; the next load builds the list from the
    // table without this entry.
    _cache.erase(listOwner);
    if (_table)
        _table->RemoveBuddy(listOwner, entry, direction);
}
