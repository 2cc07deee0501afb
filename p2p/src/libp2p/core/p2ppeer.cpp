/*
 * Delivers messages to one remote peer over its connections or, failing that, through the relay
 * named in its ad. QueueMessage first tries to write on the caller's thread; otherwise the message
 * waits in the queue and _ScheduleSend posts a pool task, whose _SendQueued finds or opens a
 * connection and drains the queue. What can't be sent goes back with its expiry and a retry is
 * scheduled, while new connections, new ads and authentication results wake the queue earlier.
 * _mutex guards the connection list and the send state, and is taken again by the same thread in
 * places, so it has to be recursive. CheckExpiredMessages retires a peer that is idle.
 */
#include "core/p2ppeer.h"

#include "base/threadpool.h"
#include "base/ttimings.h"
#include "core/p2paccesspoint.h"
#include "core/p2pmessage.h"
#include "core/p2pmyinfo.h"
#include "core/p2ppeermanager.h"
#include "core/tdeadlockdetectormanager.h"
#include "log/p2plog.h"
#include "log/tassert.h"
#include "services/p2ppeerad.h"
#include "services/p2prdv.h"
#include "services/p2prelayserver.h"
#include "transport/networkconnection.h"
#include "transport/p2pmessagequeue.h"
#include "transport/tcptransport.h"

#include <algorithm>

// Takes ownership of the new object and sets _self, which tasks and connection callbacks are made
// from. It must run before AddConnection, which hands _self to the connection.
std::shared_ptr<P2PPeer> P2PPeer::_Finish(P2PPeer* made)
{
    std::shared_ptr<P2PPeer> peer(made);
    peer->_self = peer;
    return peer;
}

std::shared_ptr<P2PPeer> P2PPeer::Create(const std::shared_ptr<P2PAccessPoint>& accessPoint,
                                         const std::shared_ptr<P2PPeerAd>& peerAd)
{
    std::shared_ptr<P2PPeer> peer = _Finish(new P2PPeer(accessPoint, peerAd->GetPeerId()));
    // Held weakly: the peer does not keep the ad alive, so each use has to lock it and cope with
    // null.
    peer->_peerAd = peerAd;
    return peer;
}

std::shared_ptr<P2PPeer> P2PPeer::Create(const std::shared_ptr<P2PAccessPoint>& accessPoint,
                                         const std::shared_ptr<NetworkConnection>& connection)
{
    std::shared_ptr<P2PPeer> peer = _Finish(new P2PPeer(accessPoint, connection->GetPeerId()));
    peer->AddConnection(connection);
    return peer;
}

std::shared_ptr<P2PPeer> P2PPeer::Create(const std::shared_ptr<P2PAccessPoint>& accessPoint, const P2PPeerId& peerId)
{
    return _Finish(new P2PPeer(accessPoint, peerId));
}

P2PPeer::P2PPeer(const std::shared_ptr<P2PAccessPoint>& accessPoint, const P2PPeerId& peerId)
    : _counter("P2PPeer"),
      _logger(getLogger("Zorbel.P2P.AbstractLayer.P2PPeer")),
      _accessPoint(accessPoint),
      _mutex(std::make_shared<TSMutex>("P2PPeerMutex")),
      _deadlockUnit(TDeadlockDetectorManager::GetInstance()->Register(_mutex, "Peer _mutex")),
      _peerId(peerId),
      _messageQueue(std::make_shared<P2PMessageQueue>()),
      _lastActivity(apr_time_now())
{
    if (_deadlockUnit)
        _deadlockUnit->SetDescription(peerId.ToString());
}

// True means accepted, not delivered: the message was either written at once or queued until its
// expiration time.
bool P2PPeer::QueueMessage(const std::shared_ptr<P2PMessage>& message)
{
    if (_SendNow(message))
        return true;
    _messageQueue->Push(message, message->GetExpirationTime());
    _ScheduleSend(false, 0, false);
    return true;
}

bool P2PPeer::_SendNow(const std::shared_ptr<P2PMessage>& message)
{
    // Written on the caller's thread when nothing waits before it, no send
    // task is under way and the connection in use is up: the send task
    // would take this very connection, and a hand-off to the pool costs more
    // than the write. Anything else goes through the queue and the task.
    std::shared_ptr<NetworkConnection> connection;
    {
        TSMutex::ScopedLock lock(_mutex);
        if (!_valid || _sendRunning || _connections.empty() || message->GetExpirationTime() < apr_time_now())
            return false;
        // A task that is queued but not started will drain the queue itself, so the direct write
        // gives way to it. An expired controller means that no task holds it any more.
        std::shared_ptr<ThreadPoolTask::SingleExecutionController> controller = _sendController.lock();
        // A task that has taken its last look at the queue counts as finished.
        if (controller && controller->IsRunning() == ThreadPoolTask::SingleExecutionController::NotStarted)
            return false;
        // Only the front connection is looked at, which is why the other methods put the
        // connection in use there.
        if (_messageQueue->Size() > 0 || !_connections.front()->IsConnected())
            return false;
        connection = _connections.front();
    }
    LOG4CXX_TRACE(_logger, "Send message");
    // Written with _mutex released, so a slow write does not hold up other users of the peer. On
    // failure QueueMessage puts the message into the queue.
    if (!connection->SendMessage(message))
        return false;
    TSMutex::ScopedLock lock(_mutex);
    _lastActivity = apr_time_now();
    return true;
}

bool P2PPeer::AddConnection(const std::shared_ptr<NetworkConnection>& connection)
{
    {
        TSMutex::ScopedLock lock(_mutex);
        TASSERT(_logger, connection->IsValid());
        TASSERT(_logger, connection->GetPeerId()==_peerId);
        connection->SetSendFailureCallback(_self);
        if (_keepAlive)
            connection->KeepAlive(true);
        // The newest connection goes first, so _FindUsableConnection and _SendNow prefer it to
        // older ones.
        _connections.push_front(connection);
    }
    _ScheduleIfPending();
    return true;
}

std::shared_ptr<P2PPeerAd> P2PPeer::_GetPeerAd()
{
    TSMutex::ScopedLock lock(_mutex);
    return _peerAd.lock();
}

// A new ad clears what was learned from the old one: the mark as incorrect and the relay window,
// so the next send task tries a direct connection again. It also counts as activity, which puts
// off retirement in CheckExpiredMessages.
void P2PPeer::SetPeerAd(const std::shared_ptr<P2PPeerAd>& peerAd)
{
    {
        TSMutex::ScopedLock lock(_mutex);
        _incorrectAd = false;
        _peerAd = peerAd;
        _relayUntil = 0;
        _lastActivity = apr_time_now();
    }
    _ScheduleIfPending();
}

bool P2PPeer::IsConnected()
{
    TSMutex::ScopedLock lock(_mutex);
    return std::any_of(_connections.begin(), _connections.end(),
                       [](const std::shared_ptr<NetworkConnection>& c) { return c->IsConnected(); });
}

// More than a query: _GetActiveConnection drops dead connections from the list and may open a new
// one. A connection that is still connecting also gives true.
bool P2PPeer::HasActiveConnection()
{
    std::shared_ptr<NetworkConnection> connection;
    return _GetActiveConnection(connection);
}

// The dropped connections stay in the list; _PruneConnections or _GetActiveConnection takes them
// out later.
void P2PPeer::DropConnections()
{
    TSMutex::ScopedLock lock(_mutex);
    for (const std::shared_ptr<NetworkConnection>& connection : _connections)
        if (connection->IsConnected())
            connection->DropConnection();
}

void P2PPeer::SetKeepAlive(bool keepAlive)
{
    TSMutex::ScopedLock lock(_mutex);
    // Remembered for connections that come later: AddConnection and _GetActiveConnection apply it
    // to them.
    _keepAlive = keepAlive;
    for (const std::shared_ptr<NetworkConnection>& connection : _connections)
        if (connection->IsConnected())
            connection->KeepAlive(keepAlive);
}

bool P2PPeer::IsKeepAlive()
{
    TSMutex::ScopedLock lock(_mutex);
    return _keepAlive;
}

void P2PPeer::Stop()
{
    TSMutex::ScopedLock lock(_mutex);
    _accessPoint->GetThreadPool()->RemoveTasks(this);
}

size_t P2PPeer::GetConnectionCount()
{
    TSMutex::ScopedLock lock(_mutex);
    return _connections.size();
}

bool P2PPeer::_IsValid()
{
    TSMutex::ScopedLock lock(_mutex);
    return _valid;
}

// Makes sure a send task will run after delay microseconds. fromTask is for the send task asking
// for its own successor. With tryLock the call does not wait for _mutex: if it is busy, the
// request is repeated from a pool thread, so a caller holding other locks cannot deadlock here.
// That repeat has no delay, which fits the tryLock callers, as they all pass 0.
void P2PPeer::_ScheduleSend(bool fromTask, int64_t delay, bool tryLock)
{
    std::unique_ptr<TSMutex::ScopedLockBase> lock;
    if (tryLock) {
        auto attempt = std::make_unique<TSMutex::ScopedTryLock>(_mutex);
        if (!attempt->isLocked()) {
            _ScheduleFromPool();
            return;
        }
        lock = std::move(attempt);
    } else {
        lock = std::make_unique<TSMutex::ScopedLock>(_mutex);
    }
    if (!_valid)
        return;
    // Forgets the running task's controller, so the state below reads as finished and a new task
    // gets the delay. Otherwise the task would find itself running, only set _sendAgain and lose
    // its retry time.
    if (fromTask)
        _sendController.reset();
    std::shared_ptr<ThreadPoolTask::SingleExecutionController> controller = _sendController.lock();
    const int state = controller ? controller->IsRunning() : ThreadPoolTask::SingleExecutionController::Finished;
    // A task that has taken its last look at the queue counts as finished:
    // what came after that look needs a task of its own.
    if (state == ThreadPoolTask::SingleExecutionController::Finished ||
        (state == ThreadPoolTask::SingleExecutionController::Running && !_sendRunning)) {
        controller = std::make_shared<ThreadPoolTask::SingleExecutionController>();
        _sendController = controller;
    } else if (state == ThreadPoolTask::SingleExecutionController::Running) {
        // The running task may already have passed the point where it would see the new message,
        // so ThreadPoolCallback checks this flag when it ends.
        _sendAgain = true;
        return;
    } else if (delay != 0) {
        // A task is already waiting to run, so a delayed request adds nothing. An urgent one
        // (delay 0) goes on and posts a further task under the same controller, because the
        // waiting one may be due only after a long retry delay.
        return;
    }
    ThreadPoolTask task(127, apr_time_now() + delay, _self.lock(), nullptr);
    task.SetSingleExecutionController(controller);
    _accessPoint->GetThreadPool()->AddTask(task);
}

// Repeats a schedule request on a pool thread, where waiting for the peer's mutex is acceptable.
// The weak reference lets the peer go away in the meantime; the request is then dropped.
class P2PPeer::DeferredSchedule : public ThreadPoolCallbackInterface
{
public:
    explicit DeferredSchedule(const std::weak_ptr<P2PPeer>& peer) : _counter("P2PPeer::DeferredSchedule"), _peer(peer)
    {
    }
    void ThreadPoolCallback() override
    {
        if (std::shared_ptr<P2PPeer> peer = _peer.lock())
            peer->_ScheduleSend(false, 0, false);
    }

private:
    TMemoryCounter _counter;
    std::weak_ptr<P2PPeer> _peer;
};

void P2PPeer::_ScheduleFromPool()
{
    // An expired _self means the peer is being destroyed, and there is nothing left to schedule
    // for.
    if (_self.expired())
        return;
    _accessPoint->GetThreadPool()->AddTask(
        ThreadPoolTask(127, std::make_shared<DeferredSchedule>(_self), nullptr));
}

void P2PPeer::_ScheduleIfPending()
{
    if (_messageQueue->Size() > 0)
        _ScheduleSend(false, 0, true);
}

// Only looks: unlike _GetActiveConnection it neither removes nor opens a connection. The result
// may still be connecting, which _SendQueued checks before it writes.
bool P2PPeer::_FindUsableConnection(std::shared_ptr<NetworkConnection>& connection)
{
    TSMutex::ScopedLock lock(_mutex);
    for (const std::shared_ptr<NetworkConnection>& candidate : _connections)
        if (candidate->IsConnected() || candidate->IsConnecting()) {
            connection = candidate;
            return true;
        }
    return false;
}

void P2PPeer::_MoveToFront(const std::shared_ptr<NetworkConnection>& connection)
{
    TSMutex::ScopedLock lock(_mutex);
    _connections.remove(connection);
    _connections.push_front(connection);
}

// Takes connections off the front until one is live, and only then opens a new one from the ad.
// With dead A, dead B and live C in the list, A and B are gone afterwards and C is returned from
// the front. The returned connection may still be connecting.
bool P2PPeer::_GetActiveConnection(std::shared_ptr<NetworkConnection>& connection)
{
    for (;;) {
        std::shared_ptr<NetworkConnection> first;
        {
            TSMutex::ScopedLock lock(_mutex);
            if (_connections.empty())
                break;
            first = _connections.front();
            _connections.pop_front();
        }
        // The state is asked with _mutex released; the connection was taken out before, so it has
        // to be put back when it is live.
        if (first->IsConnected() || first->IsConnecting()) {
            TSMutex::ScopedLock lock(_mutex);
            _connections.push_front(first);
            connection = first;
            return true;
        }
    }
    std::shared_ptr<P2PPeerAd> peerAd = _GetPeerAd();
    // After a failed authentication the advertised address is not dialled again while the ad names
    // a relay. False with an ad present makes _SendQueued turn to the relay.
    if (peerAd && _incorrectAd) {
        if (peerAd->HasRelaySettings()) {
            LOG4CXX_DEBUG(_logger, "Detected incorrect peer ad, but have relay information, PID:" << _peerId.ToString());
            return false;
        }
        LOG4CXX_DEBUG(_logger, "Detected incorrect peer ad, asking rdv to eraze it, PID:" << _peerId.ToString());
        if (std::shared_ptr<P2PRdv> rdv = _accessPoint->GetRdv())
            rdv->DeletePeerAd(_peerId);
        _incorrectAd = false;
        peerAd = _GetPeerAd();
    }
    std::shared_ptr<TCPTransport> transport = _accessPoint->GetTransport();
    if (!peerAd || !transport)
        return false;
    std::shared_ptr<NetworkConnection> made = transport->CreateTCPConnection(peerAd);
    if (!made)
        return false;
    // Registered before Connect so that no authentication result is missed. The two authentication
    // callbacks remove the registration again, as does a failed Connect.
    made->Add(_self.lock());
    if (!made->Connect()) {
        made->Remove(_self.lock());
        return false;
    }
    made->SetSendFailureCallback(_self);
    bool keepAlive;
    {
        TSMutex::ScopedLock lock(_mutex);
        _connections.push_front(made);
        keepAlive = _keepAlive;
    }
    if (keepAlive)
        made->KeepAlive(true);
    connection = made;
    return true;
}

// Sends the own ad to this peer once for each expiry value. P2PMyInfo stamps an expiry with each
// publication, so an equal value means this peer has already been served.
void P2PPeer::_AnnounceOwnAd()
{
    std::shared_ptr<P2PMyInfo> myInfo = _accessPoint->GetMyInfo();
    const int64_t expiry = myInfo->GetPeerAdExpiry();
    {
        TSMutex::ScopedLock lock(_mutex);
        if (expiry == _announcedAdExpiry)
            return;
        _announcedAdExpiry = expiry;
    }
    std::shared_ptr<P2PRdv> rdv = _accessPoint->GetRdv();
    if (!rdv)
        return;
    std::shared_ptr<P2PMessage> first;
    std::shared_ptr<P2PMessage> announcement;
    // When the first waiting message comes from a local user, the announcement is made for that
    // user; in other cases the general one is used.
    if (_messageQueue->Front(first) && !first->Source().GetUserId().IsUnknownId() &&
        myInfo->HaveUserId(first->Source().GetUserId()))
        announcement = rdv->CreateMySiblingPeerAdDistributionMessage(first->Source().GetUserId());
    else
        announcement = rdv->CreateMyPeerAdDistributionMessage();
    if (announcement) {
        announcement->Destination().SetPeerId(_peerId);
        // The send task is under way here, so _SendNow declines and the announcement joins the
        // queue that _SendQueued is about to drain.
        QueueMessage(announcement);
    }
}

void P2PPeer::ThreadPoolCallback()
{
    {
        TSMutex::ScopedLock lock(_mutex);
        _sendRunning = true;
        // Cleared before the queue is looked at, so that a request arriving during the run is kept
        // for the check at the end.
        _sendAgain = false;
    }
    _SendQueued();
    TSMutex::ScopedLock lock(_mutex);
    // Cleared under the same lock that checks _sendAgain: a request either came before and is seen
    // here, or comes after, finds _sendRunning false and gets its own task.
    _sendRunning = false;
    if (_sendAgain) {
        _sendAgain = false;
        _ScheduleSend(false, 0, false);
    }
}

void P2PPeer::_SendQueued()
{
    if (!_IsValid())
        return;
    std::shared_ptr<NetworkConnection> connection;
    bool relay = false;
    if (!_FindUsableConnection(connection)) {
        std::shared_ptr<P2PRelayServer> relayServer = _accessPoint->GetRelayServer();
        // The remote peer holds a lease with the relay server on this side but has no live
        // connection, so it is not dialled. The messages wait, and AddConnection wakes the queue
        // if the peer connects before the retry.
        if (relayServer && relayServer->IsActive() && relayServer->HasValidLease(_peerId)) {
            LOG4CXX_TRACE(_logger, "Unable to send to UID:" << _peerId.ToString()
                                                            << " no active connection on peer with relay lease");
            _messageQueue->DropExpired();
            _ScheduleSend(true, TTimings::get(TTimings::P2PPeerLeaseRetry), false);
            return;
        }
        if (!_GetPeerAd())
            if (std::shared_ptr<P2PPeerManager> manager = _accessPoint->GetPeerManager())
                manager->DiscoverPeer(_peerId);
        int64_t relayUntil;
        {
            TSMutex::ScopedLock lock(_mutex);
            relayUntil = _relayUntil;
        }
        // While the relay window is open no direct attempt is made. The first task after its end
        // goes through _GetActiveConnection again.
        if (apr_time_now() < relayUntil) {
            relay = true;
        } else {
            if (_GetActiveConnection(connection)) {
                _MoveToFront(connection);
            } else if (_GetPeerAd()) {
                LOG4CXX_DEBUG(_logger, "Can't find any active connections, will try to send through relay");
                relay = true;
            } else {
                LOG4CXX_DEBUG(_logger, "Can't find any active connections, putting the message back into the queue "
                                       "for later");
                _ScheduleSend(true, TTimings::get(TTimings::P2PPeerNoRouteRetry), false);
                return;
            }
            _AnnounceOwnAd();
        }
    }
    // Checked again because CheckExpiredMessages may have retired the peer while the connection
    // was being made.
    if (!_IsValid())
        return;
    // connection is null when relay is set, so relay has to be tested first.
    if (!relay && connection->IsConnecting()) {
        LOG4CXX_TRACE(_logger, "Tried to send a message but connection is still in connecting state, will retry");
        _ScheduleSend(true, TTimings::get(TTimings::P2PPeerConnectingRetry), false);
        return;
    }
    int sent = 0;
    for (;;) {
        std::shared_ptr<P2PMessage> message;
        // Pop returns 0 when there is nothing to send, otherwise the message's expiry. A message
        // that fails is pushed back with that same value, so retries do not extend its life.
        const apr_time_t expiry = _messageQueue->Pop(message);
        if (expiry == 0)
            break;
        LOG4CXX_TRACE(_logger, "Send message");
        if (!relay) {
            if (connection->SendMessage(message)) {
                TSMutex::ScopedLock lock(_mutex);
                _lastActivity = apr_time_now();
                ++sent;
                continue;
            }
            LOG4CXX_INFO(_logger, "Failed to send message to " << message->Destination().GetPeerId().ToString()
                                                               << ", placed the message back in the queue");
            _messageQueue->Push(message, expiry);
            // One failed write moves the rest of this run to the relay.
            relay = true;
            continue;
        }
        if (_RouteThroughRelay(message)) {
            TSMutex::ScopedLock lock(_mutex);
            _lastActivity = apr_time_now();
            ++sent;
            continue;
        }
        LOG4CXX_INFO(_logger, "Failed to send message to " << message->Destination().GetPeerId().ToString()
                                                           << " through the relay, placed the message back in the queue ");
        _messageQueue->Push(message, expiry);
        if (std::shared_ptr<P2PPeerManager> manager = _accessPoint->GetPeerManager())
            manager->ScheduleExternalDiscovery(_peerId);
        // Without leaving the loop, the message just pushed back could be popped and fail again
        // without end.
        break;
    }
    TSMutex::ScopedLock lock(_mutex);
    // Progress earns an immediate new run, none a pause. With 5 messages waiting, 3 sent and the
    // fourth refused by the relay, the next task is due at once; if that one sends nothing, the
    // following task waits P2PPeerIdleRetry.
    if (_messageQueue->Size() > 0)
        _ScheduleSend(true, sent > 0 ? 0 : TTimings::get(TTimings::P2PPeerIdleRetry), false);
}

// Hands the message to the transport with the relay as next hop. False means that it was not
// handed over and the caller must keep it; true says nothing about delivery, as the result of Send
// is not looked at.
bool P2PPeer::_RouteThroughRelay(const std::shared_ptr<P2PMessage>& message)
{
    std::shared_ptr<P2PPeerAd> peerAd;
    {
        TSMutex::ScopedLock lock(_mutex);
        peerAd = _peerAd.lock();
        if (!peerAd) {
            _relayUntil = 0;
            return false;
        }
    }
    std::shared_ptr<P2PPeerAd::P2PRelaySettings> settings = peerAd->GetRelaySettings();
    if (!settings)
        return false;
    const P2PPeerId relay = settings->GetPeerId();
    // Forwarding to itself would bring the message back here, and a relay equal to the
    // destination, tested next, offers no other route.
    if (relay == _accessPoint->GetMyInfo()->GetPeerId()) {
        P2PLog(_logger, 1, "This peer is listed as relay for pid:%s, forward to relay aborted",
               message->Destination().GetPeerId().ToString().c_str());
        return false;
    }
    if (relay == message->Destination().GetPeerId()) {
        P2PLog(_logger, 3, "Peer advertisement for pid:%s lists self as relay",
               message->Destination().GetPeerId().ToString().c_str());
        return false;
    }
    std::shared_ptr<TCPTransport> transport = _accessPoint->GetTransport();
    if (!transport)
        return false;
    P2PMessageAddress nextHop;
    nextHop.SetPeerId(relay);
    // Done after the last check that can refuse, so a message that goes back to the queue has not
    // been pointed at the relay.
    message->SetDestination(nextHop);
    transport->Send(message);
    TSMutex::ScopedLock lock(_mutex);
    const int64_t now = apr_time_now();
    // The window is opened but not extended. If it opens at t for a length W, a message relayed at
    // t + W/2 leaves the end at t + W, so a steady flow cannot put off the next direct attempt.
    if (now > _relayUntil)
        _relayUntil = now + TTimings::get(TTimings::P2PPeerRelayWindow);
    return true;
}

void P2PPeer::OnFailedSend(std::shared_ptr<P2PGenericMessage> message)
{
    // The type is tested first because static_pointer_cast checks nothing itself.
    if (message->GetMessageType() == 0) {
        auto peerMessage = std::static_pointer_cast<P2PMessage>(message);
        _messageQueue->Push(peerMessage, peerMessage->GetExpirationTime());
    } else {
        LOG4CXX_ERROR(_logger, "Received an OnFailedSend for a message not of P2PMessage type");
    }
    _ScheduleSend(false, 0, true);
}

void P2PPeer::OnConnectionAuthenticated(std::shared_ptr<NetworkConnection> connection)
{
    LOG4CXX_TRACE(_logger, "Connection created by peer successfully authenticated");
    _incorrectAd = false;
    connection->Remove(_self.lock());
    _ScheduleIfPending();
}

void P2PPeer::OnConnectionAuthenticationFailed(std::shared_ptr<NetworkConnection> connection, int reason)
{
    LOG4CXX_TRACE(_logger, "Connection created by peer failed authentication due to " << reason);
    connection->Remove(_self.lock());
    // Only these two reasons put the blame on the ad; after others the address is tried again.
    // _GetActiveConnection acts on the mark.
    if (reason == 0 || reason == 1)
        _incorrectAd = true;
    _ScheduleIfPending();
}

// True tells the caller that the peer is retired. That takes no connected connection, no activity
// since olderThan and no valid ad; once _valid is false, later calls answer true at once.
bool P2PPeer::CheckExpiredMessages(int64_t olderThan)
{
    if (!_IsValid())
        return true;
    _PruneConnections();
    if (IsConnected())
        return false;
    if (_messageQueue->DropExpired() > 0) {
        LOG4CXX_INFO(_logger, "Peer " << _peerId.ToString() << " dropped undelivered expired messages, erazing peer ad");
        bool mayBeRelay;
        {
            TSMutex::ScopedLock lock(_mutex);
            std::shared_ptr<P2PPeerAd> peerAd = _peerAd.lock();
            // Without an ad it is unknown whether the peer was a relay, so it is treated as one
            // and the ads that name it are removed too.
            mayBeRelay = !peerAd || peerAd->IsRelay();
            _peerAd.reset();
        }
        if (std::shared_ptr<P2PRdv> rdv = _accessPoint->GetRdv()) {
            rdv->DeletePeerAd(_peerId);
            if (mayBeRelay) {
                LOG4CXX_INFO(_logger, "Erasing any ads where PID: " << _peerId.ToString() << " is listed as relay");
                rdv->RemoveRelayClientAds(_peerId);
            }
        }
    }
    TSMutex::ScopedLock lock(_mutex);
    if (_lastActivity >= olderThan)
        return false;
    std::shared_ptr<P2PPeerAd> peerAd = _peerAd.lock();
    if (peerAd && peerAd->IsValid())
        return false;
    // Changed under _mutex together with the removal of tasks: _ScheduleSend checks _valid under
    // the same mutex, so it cannot post a new task afterwards.
    _valid = false;
    _accessPoint->GetThreadPool()->RemoveTasks(this);
    return true;
}

// Removes dead incoming connections wherever they stand, then trims from the back to the number of
// live ones or 3, whichever is more. With 2 live and 4 dead outgoing ones the limit is 3, so three
// dead ones go if they are at the back.
void P2PPeer::_PruneConnections()
{
    TSMutex::ScopedLock lock(_mutex);
    size_t active = 0;
    for (auto it = _connections.begin(); it != _connections.end();) {
        const bool live = (*it)->IsConnected() || (*it)->IsConnecting();
        if ((*it)->IsIncoming() && !live) {
            it = _connections.erase(it);
            continue;
        }
        active += live;
        ++it;
    }
    while (_connections.size() > std::max<size_t>(active, 3)) {
        const std::shared_ptr<NetworkConnection>& last = _connections.back();
        // A live connection at the back ends the trimming, even if dead ones remain before it and
        // the list stays over the limit.
        if (last->IsConnected() || last->IsConnecting()) {
            LOG4CXX_ERROR(_logger, "Attempted to remove from the list a connection in the connected state, stopping, "
                                   "this indicates that somewhere an active connection was not pushed to the front "
                                   "of the list");
            break;
        }
        _connections.pop_back();
    }
}
