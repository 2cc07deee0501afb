/*
 * Runs the group of peers that share one user's free/busy data: its members, the election of a
 * leader and the age of the local copy. Entry points that change the group take _orderLock, then
 * _lock, and alter the state under both. Calls to the pipe, the binding and the peer library are
 * queued with later and made by finish once _lock is free, so they cannot deadlock against it.
 * _orderLock is still held then, which keeps the effects of two threads in order.
 */
#include "p2p/tbuddygroup.h"

#include "base/tlockguard.h"
#include "base/ttimings.h"
#include "core/p2ppublicinterface.h"
#include "p2p/tbuddygroup_states.h"
#include "p2p/tclip2pcntrl.h"
#include "p2p/tfreebusyfile.h"
#include "p2p/tp2p.h"
#include "tables/tcontacttable.h"

#include <apr_general.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>

TBuddyGroup::TBuddyGroup(const std::string& localUserId, const std::string& ownId, const TPipeNameCache& groupUser)
    : TBuddyGroup(TP2P::instance(), localUserId, ownId, groupUser)
{
}

TBuddyGroup::TBuddyGroup(TP2P& binding, const std::string& localUserId, const std::string& ownId,
                         const TPipeNameCache& groupUser)
    : TFsm("BuddyGroup"),
      _binding(binding),
      _logger(getLogger("Zorbel.RT.BDYGRP." + groupUser.getId())),
      _localUserId(localUserId),
      _ownId(ownId),
      _groupUser(groupUser)
{
    // The pipe finds its target through the binding for each lookup, so the lambda captures the
    // binding and not this group.
    _pipe = std::make_unique<TBuddyPipe>(
        binding, localUserId, _groupUser,
        [&binding](const std::string& userId, const std::string& zorbelId) -> std::shared_ptr<TBuddyPipe::Target> {
            return binding.getLocalBuddyGroup(userId, zorbelId);
        });
    // Takes up the age of the copy already on disk, so that just newer data is requested. Without
    // a known contact there is no file and _stamp keeps its default.
    if (std::unique_ptr<TFreeBusyFile> file = getFreeBusyFile())
        _stamp = TTimestamp(file->getLastUpdate(), TTimestamp::RFC822);
    // A handler that changes state finishes on its own object.
    keepRetiredStates(true);
    setInitialState(std::make_unique<DisabledState>(*this));
    TLockGuard guard(_lock);
    // Needs the initial state, whose interval it reads.
    computeDeadline();
}

TBuddyGroup::~TBuddyGroup()
{
    // Stopped directly, with no state change and so no notice to the peer library.
    if (_pipe->IsStarted())
        _pipe->Stop();
}

// ---- membership and activity

void TBuddyGroup::start()
{
    std::lock_guard<std::recursive_mutex> order(_orderLock);
    {
        TLockGuard guard(_lock);
        LOG4CXX_DEBUG(_logger, "Connecting : " << _groupUser.getId());
        // Set even for a group that stays disabled for lack of members: addMember checks it to
        // bring the group up later.
        _active = true;
        // The user's own group leads from the start, even with no members, and lists the members
        // as peers. Another user's group runs if it has a member, lists that other user and begins
        // in HELLO.
        if (isLocalGroup()) {
            wantPipe(true);
            for (const std::string& member : _members) {
                LOG4CXX_DEBUG(_logger, "Adding local buddy : " << member);
                joinGlobalList(member);
            }
            changeState(LEADER);
        } else if (!_members.empty()) {
            LOG4CXX_DEBUG(_logger, "starting follower buddy group " << _groupUser.getId());
            joinGlobalList(_groupUser.getId());
            wantPipe(true);
            changeState(HELLO);
        }
        releaseRetiredStates();
    }
    // _lock is released by now, as finish requires; the same pattern ends the other entry points.
    finish();
}

void TBuddyGroup::stop()
{
    std::lock_guard<std::recursive_mutex> order(_orderLock);
    {
        TLockGuard guard(_lock);
        // The member list is kept, so a later start resumes with the same members.
        wantPipe(false);
        changeState(DISABLED);
        _active = false;
        releaseRetiredStates();
    }
    finish();
}

void TBuddyGroup::addMember(const std::string& zorbelId)
{
    std::lock_guard<std::recursive_mutex> order(_orderLock);
    {
        TLockGuard guard(_lock);
        // A duplicate leaves before anything is queued, so skipping finish loses nothing.
        if (std::find(_members.begin(), _members.end(), zorbelId) != _members.end())
            return;
        _members.push_back(zorbelId);
        LOG4CXX_DEBUG(_logger, "adding member " << zorbelId);
        // In an inactive group the member is just recorded; start does the rest.
        if (_active) {
            joinGlobalList(isLocalGroup() ? zorbelId : _groupUser.getId());
            // The group is disabled here if it is another user's and started empty, or if
            // removeMember took its last member.
            if (getStateType() == DISABLED) {
                LOG4CXX_DEBUG(_logger, "saying hello to buddy group: " << zorbelId);
                wantPipe(true);
                changeState(HELLO);
            }
        }
        releaseRetiredStates();
    }
    finish();
}

void TBuddyGroup::removeMember(const std::string& zorbelId)
{
    std::lock_guard<std::recursive_mutex> order(_orderLock);
    {
        TLockGuard guard(_lock);
        LOG4CXX_DEBUG(_logger, "removing " << zorbelId << " as member of " << _groupUser.getId() << "'s buddy group.");
        auto found = std::find(_members.begin(), _members.end(), zorbelId);
        if (found == _members.end())
            return;
        _members.erase(found);
        if (_active) {
            if (isLocalGroup())
                LOG4CXX_DEBUG(_logger, "_isLocalGroup removing from global list");
            else
                LOG4CXX_DEBUG(_logger, "_isLocalGroup is false removing from global list");
            leaveGlobalList(isLocalGroup() ? zorbelId : _groupUser.getId());
            // Without members the pipe is closed, but _active stays set, so the next addMember
            // opens it again.
            if (_members.empty()) {
                wantPipe(false);
                changeState(DISABLED);
            }
        }
        releaseRetiredStates();
    }
    finish();
}

bool TBuddyGroup::hasMember(const std::string& zorbelId)
{
    TLockGuard guard(_lock);
    return std::find(_members.begin(), _members.end(), zorbelId) != _members.end();
}

bool TBuddyGroup::isLocalGroup()
{
    return _groupUser.getId() == _ownId;
}

// ---- the election

void TBuddyGroup::onHeartbeat(const TBuddyPipe::HeartbeatMsg& message)
{
    std::lock_guard<std::recursive_mutex> order(_orderLock);
    {
        TLockGuard guard(_lock);
        const std::string source = message.source.get();
        // The group's own heartbeats can come back over the pipe and must not count as those of a
        // rival.
        if (source == _ownId)
            return;
        LOG4CXX_DEBUG(_logger, "handling heartbeat in state " << state().getName() << " group:" << _groupUser.getId()
                      << " source:" << source);
        const apr_time_t time = messageTime(message);
        // Kept for updateTimestamp, which compares new data with the last time heard. The capped
        // time is stored beside it, since the message still carries the raw one.
        _lastHeartbeat = std::make_unique<TBuddyPipe::HeartbeatMsg>(message);
        _lastHeartbeatTime = time;
        // After the state has reacted, data newer than the local copy is requested: with a stamp
        // of 10:00, a heartbeat of 10:05 asks for it and one of 10:00 does not.
        state().onHeartbeat(message);
        // The own data is never asked for: this peer writes it.
        if (!isLocalGroup() && time > _stamp.getTime())
            request(source, time);
        LOG4CXX_DEBUG(_logger, "done handling heartbeat");
        // The handler has returned, so the state object it ran on may now be freed.
        releaseRetiredStates();
    }
    finish();
}

void TBuddyGroup::onHello(const TBuddyPipe::HelloMsg& message)
{
    std::lock_guard<std::recursive_mutex> order(_orderLock);
    {
        TLockGuard guard(_lock);
        const std::string source = message.source.get();
        if (source == _ownId)
            return;
        LOG4CXX_DEBUG(_logger, "handling hello in state " << state().getName() << " group:" << _groupUser.getId()
                      << " source:" << source);
        state().onHello(message);
        LOG4CXX_DEBUG(_logger, "done handling hello.");
        releaseRetiredStates();
    }
    finish();
}

int64_t TBuddyGroup::checkTimeout(apr_time_t now)
{
    bool due = false;
    {
        TLockGuard guard(_lock);
        // _lock is dropped before onTimeout, which takes _orderLock first; holding _lock across
        // the call would reverse the lock order. A time equal to the deadline is not yet due and
        // gives 0 as the time left.
        due = now > _deadline;
    }
    if (due)
        onTimeout();
    TLockGuard guard(_lock);
    return _deadline - now;
}

void TBuddyGroup::onTimeout()
{
    std::lock_guard<std::recursive_mutex> order(_orderLock);
    {
        TLockGuard guard(_lock);
        LOG4CXX_DEBUG(_logger, "handling timeout in state " << state().getName() << " for user "
                      << _groupUser.getId());
        state().onTimeout();
        // A handler that keeps its state does not pass through onStateChanged. Without this line
        // the old deadline would stay in the past and fire at each check.
        computeDeadline();
        LOG4CXX_DEBUG(_logger, "done handling timeout in state " << state().getName() << " for user "
                      << _groupUser.getId());
        releaseRetiredStates();
    }
    finish();
}

void TBuddyGroup::pollPipe()
{
    // _lock is not taken, and _orderLock is recursive, so a message delivered to this group on the
    // same thread can enter onHeartbeat or onHello.
    std::lock_guard<std::recursive_mutex> order(_orderLock);
    // A stopped pipe would open its transport again to receive.
    if (_pipe->IsStarted())
        _pipe->poll();
}

bool TBuddyGroup::heartbeatWins(const TBuddyPipe::HeartbeatMsg& message)
{
    // The user's own group keeps the lead: no peer holds newer own data.
    if (isLocalGroup())
        return false;
    // A tie goes to the sender: with a stamp of 10:00, a message of 10:00 wins and one of 09:59
    // loses.
    return messageTime(message) >= _stamp.getTime();
}

apr_time_t TBuddyGroup::messageTime(const TBuddyPipe::BuddyPipeMsg& message)
{
    const apr_time_t time = TTimestamp(message.timestamp.get(), TTimestamp::RFC822).getTime();
    // Limits how far ahead a peer's clock can push the election. If the corrected time is 12:00
    // and the allowance were two minutes, a message stamped 15:00 would count as 12:02. Uncapped,
    // it would beat real updates for hours.
    const apr_time_t latest =
        TTimestamp::correctedNow().getTime() + TTimings::get(TTimings::BuddyGroupHeartbeatSkew);
    return std::min(time, latest);
}

// ---- data time stamp and file

void TBuddyGroup::updateTimestamp(const TTimestamp& stamp)
{
    std::lock_guard<std::recursive_mutex> order(_orderLock);
    {
        TLockGuard guard(_lock);
        _stamp = stamp;
        if (std::unique_ptr<TFreeBusyFile> file = getFreeBusyFile())
            file->setLastUpdate(stamp.toString(TTimestamp::RFC822));
        if (getStateType() != DISABLED) {
            // Takes the lead just for data newer than the last heartbeat: if 10:05 was heard, a
            // stamp of 10:06 leads and 10:05 leaves the state alone. With no heartbeat so far, a
            // stamp above zero is enough. A disabled group just records the stamp.
            const apr_time_t heard = _lastHeartbeat ? _lastHeartbeatTime : 0;
            if (_stamp.getTime() > heard)
                changeState(LEADER);
        }
        releaseRetiredStates();
    }
    finish();
}

TTimestamp TBuddyGroup::getTimestamp()
{
    TLockGuard guard(_lock);
    return _stamp;
}

std::unique_ptr<TFreeBusyFile> TBuddyGroup::getFreeBusyFile()
{
    if (isLocalGroup())
        return std::make_unique<TFreeBusyFile>(_localUserId);
    // The file of another user is kept by contact id, so the network id is translated first.
    // Callers must expect null, since the contact may be gone from the table.
    const std::string contactId = TContactTable(_localUserId).findByZorbelId(_groupUser.getId());
    if (contactId.empty()) {
        LOG4CXX_ERROR(_logger, "could not resolve contact id for zorbel user " << _groupUser.getId());
        return nullptr;
    }
    return std::make_unique<TFreeBusyFile>(_localUserId, contactId);
}

void TBuddyGroup::resetRequestedTime()
{
    TLockGuard guard(_lock);
    // Lets request ask again for a time it has already asked for.
    _requested = 0;
}

void TBuddyGroup::request(const std::string& sourceId, apr_time_t time)
{
    // A leader repeats its heartbeat with the same time; this keeps it from being asked again for
    // the same data.
    if (time == _requested)
        return;
    later([this, sourceId, time] {
        std::shared_ptr<TCliP2PCntrl> channel = _binding.getUserChannel(_localUserId, sourceId);
        // Without a channel the next newer heartbeat asks again.
        if (!channel)
            return;
        channel->sendFreeBusyRequest(_groupUser);
        // The queued call runs without _lock, so it is taken again here. The time is noted after
        // sending, and a missing channel leaves it unchanged.
        TLockGuard guard(_lock);
        _requested = time;
    });
}

// ---- sending, state changes, deferred calls

void TBuddyGroup::send(std::unique_ptr<TBuddyPipe::BuddyPipeMsg> message)
{
    _pipe->send(std::move(message));
}

void TBuddyGroup::sendStamped(std::unique_ptr<TBuddyPipe::BuddyPipeMsg> message)
{
    message->source.set(_ownId);
    // Fixed when the message is queued, so it carries the age of the data at that moment even if
    // the stamp changes before sending.
    message->timestamp.set(_stamp.toString(TTimestamp::RFC822));
    // Sent once the group lock is released: the pipe's transport calls the binding.
    auto held = std::make_shared<std::unique_ptr<TBuddyPipe::BuddyPipeMsg>>(std::move(message));
    // std::function needs a copyable closure and a unique_ptr cannot be copied, hence the shared
    // holder around it.
    later([this, held] { send(std::move(*held)); });
}

void TBuddyGroup::onStateChanged(int enteredType)
{
    const std::string id = _groupUser.getId();
    // HELLO and LEADER_PENDING are undecided and leave the library's view as it was. FOLLOWER and
    // DISABLED both give up the lead.
    if (enteredType == LEADER || enteredType == FOLLOWER || enteredType == DISABLED) {
        const bool lead = enteredType == LEADER;
        later([this, id, lead] {
            // Looked up when the call runs, not when it is queued, because the library may have
            // come or gone in between.
            std::shared_ptr<P2PPublicInterface> library = _binding.getPeerInterface();
            if (!library || !library->IsInitialized())
                return;
            if (lead)
                library->BecomeLeaderFor(P2PUserId(id));
            else
                library->StopBeingLeaderFor(P2PUserId(id));
        });
    }
    computeDeadline();
}

std::unique_ptr<TFsm::State> TBuddyGroup::createState(int type)
{
    switch (type) {
    case DISABLED: return std::make_unique<DisabledState>(*this);
    case HELLO: return std::make_unique<HelloState>(*this);
    case LEADER: return std::make_unique<LeaderState>(*this);
    case LEADER_PENDING: return std::make_unique<LeaderPendingState>(*this);
    case FOLLOWER: return std::make_unique<FollowerState>(*this);
    default: return nullptr;
    }
}

TBuddyGroup::BuddyGroupState& TBuddyGroup::state()
{
    // An unchecked cast: the constructor and createState must install nothing but BuddyGroupState
    // types.
    return static_cast<BuddyGroupState&>(*currentState());
}

std::string TBuddyGroup::getStateName()
{
    TLockGuard guard(_lock);
    return state().getName();
}

apr_time_t TBuddyGroup::getDeadline()
{
    TLockGuard guard(_lock);
    return _deadline;
}

void TBuddyGroup::computeDeadline()
{
    // Counts from now, so entering a state or handling a timeout starts a full interval. Callers
    // hold _lock.
    _deadline = apr_time_now() + state().interval();
}

void TBuddyGroup::joinGlobalList(const std::string& zorbelId)
{
    // 1 marks peers that read this user's data, 0 a user whose data is read here.
    const int direction = isLocalGroup() ? 1 : 0;
    later([this, zorbelId, direction] { _binding.addToGlobalList(zorbelId, direction); });
}

void TBuddyGroup::leaveGlobalList(const std::string& zorbelId)
{
    const int direction = isLocalGroup() ? 1 : 0;
    later([this, zorbelId, direction] { _binding.removeFromGlobalList(zorbelId, direction); });
}

void TBuddyGroup::wantPipe(bool running)
{
    // Just notes the wish under _lock; applyPipe acts on it later, so of several wishes in one
    // call the last one counts.
    _pipeWanted = running;
}

void TBuddyGroup::later(std::function<void()> call)
{
    _later.push_back(std::move(call));
}

void TBuddyGroup::finish()
{
    // The pipe comes first, so that a message queued on entering a state finds it started.
    applyPipe();
    std::vector<std::function<void()>> calls;
    {
        TLockGuard guard(_lock);
        // Swapped out so that the calls run without _lock and may queue more without changing the
        // list being walked. What they add waits for the next finish.
        calls.swap(_later);
    }
    for (const auto& call : calls)
        call();
}

void TBuddyGroup::applyPipe()
{
    bool wanted = false;
    {
        TLockGuard guard(_lock);
        wanted = _pipeWanted;
    }
    if (wanted && !_pipe->IsStarted()) {
        // If initialising fails the pipe stays stopped while _pipeWanted stays true, so the next
        // finish tries again.
        if (_pipe->IsInitialized() || _pipe->Initialize())
            _pipe->Start();
    } else if (!wanted && _pipe->IsStarted()) {
        _pipe->Stop();
    }
}

int64_t TBuddyGroup::randomInterval(int64_t lo, int64_t hi)
{
    // An empty or reversed range gives lo and avoids a remainder by zero.
    if (hi <= lo)
        return lo;
    unsigned char bytes[8] = {};
    int32_t value = 0;
    if (apr_generate_random_bytes(bytes, sizeof bytes) == APR_SUCCESS)
        std::memcpy(&value, bytes, sizeof value);
    // Widened first: the absolute value of the lowest 32-bit number does not fit.
    const int64_t magnitude = std::llabs(static_cast<int64_t>(value));
    // The result is at least lo and below hi: for 1000 to 3000, a random value of -4500 gives 4500
    // % 2000 = 500, so 1500. If no random bytes can be had, value stays 0 and the result is lo.
    return magnitude % (hi - lo) + lo;
}
