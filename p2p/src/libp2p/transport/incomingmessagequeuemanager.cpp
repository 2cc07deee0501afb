/*
 * Takes received messages off the transport's incoming queue on pool threads and settles for each
 * whether it is dropped, forwarded or given to local receivers. OnMessageQueued posts a task;
 * ThreadPoolCallback drains the queue and passes each message to _Route, which runs _IsBelieved
 * before it chooses between _Forward and _Deliver. A message that _held keeps back in _Deliver
 * comes to _Hand later, through the callback set in Create. Several workers can be in the drain
 * loop at once, each with a message of its own.
 */
#include "transport/incomingmessagequeuemanager.h"

#include "base/threadpool.h"
#include "base/ttimings.h"
#include "core/p2paccesspoint.h"
#include "core/p2pmessage.h"
#include "core/p2pmyinfo.h"
#include "core/tdeadlockdetectormanager.h"
#include "log/p2plog.h"
#include "services/p2prdv.h"
#include "services/p2prelayclient.h"
#include "services/p2prelayserver.h"
#include "transport/p2pheldmessages.h"
#include "transport/p2pincomingmessagequeue.h"
#include "transport/p2pmessagedeliverymanager.h"

std::shared_ptr<TCPTransport::IncomingMessageQueueManager> TCPTransport::IncomingMessageQueueManager::Create(
    const std::weak_ptr<TCPTransport>& transport, const std::shared_ptr<P2PAccessPoint>& accessPoint)
{
    std::shared_ptr<IncomingMessageQueueManager> manager(new IncomingMessageQueueManager(transport, accessPoint));
    // Must be set before a message is queued: _Post and the standby task lock _self to give the
    // pool an owner to call.
    manager->_self = manager;
    std::weak_ptr<IncomingMessageQueueManager> self = manager;
    // The callback holds the manager weakly because the manager owns _held; a strong pointer would
    // close a cycle and neither would be freed. A message released after the manager or the
    // transport is gone is not handed on.
    manager->_held = P2PHeldMessages::Create(accessPoint, [self](const std::shared_ptr<P2PMessage>& message) {
        std::shared_ptr<IncomingMessageQueueManager> held = self.lock();
        std::shared_ptr<TCPTransport> transport = held ? held->_transport.lock() : nullptr;
        if (transport)
            held->_Hand(*transport, message);
    });
    return manager;
}

TCPTransport::IncomingMessageQueueManager::IncomingMessageQueueManager(
    const std::weak_ptr<TCPTransport>& transport, const std::shared_ptr<P2PAccessPoint>& accessPoint)
    : _logger(getLogger("Zorbel.P2P.NetworkLayer.IncomingMessageQueueManager")),
      _mutex(std::make_shared<TSMutex>("IncomingMessageQueueManagerMutex")),
      _deadlockUnit(TDeadlockDetectorManager::GetInstance()->Register(_mutex, "IncomingMessageQueueManager _mutex")),
      _transport(transport),
      _accessPoint(accessPoint)
{
}

void TCPTransport::IncomingMessageQueueManager::OnMessageQueued()
{
    _Post();
}

// The exchange returns the old value, so of several threads queuing at the same time one alone
// sees false and adds the task. Three messages queued before that task starts thus cost one task,
// which pops all three.
void TCPTransport::IncomingMessageQueueManager::_Post()
{
    // A task that has not started yet takes this message too.
    if (!_taskWaiting.exchange(true))
        _accessPoint->GetThreadPool()->AddTask(ThreadPoolTask(127, apr_time_now(), _self.lock(), nullptr));
}

// The flag is cleared before the first Pop. Cleared after the last one, a message queued between
// that empty Pop and the clearing would find the flag set, post nothing and lie there until the
// next arrived. The order can at worst yield a task that finds the queue empty and returns.
void TCPTransport::IncomingMessageQueueManager::ThreadPoolCallback()
{
    // From here a message queued asks for a task of its own.
    _taskWaiting = false;
    // Held strongly for the whole loop, so the queue and the transport passed to _Route outlive a
    // slow receiver.
    std::shared_ptr<TCPTransport> transport = _transport.lock();
    if (!transport)
        return;
    const std::shared_ptr<ThreadPool>& pool = _accessPoint->GetThreadPool();
    for (;;) {
        std::shared_ptr<P2PMessage> message;
        bool more = false;
        if (transport->_incomingQueue->Pop(message, more) == 0)
            return;
        // This task goes on with what waits after this message; only should
        // its receivers keep it past the hand-over time does another worker
        // take the rest meanwhile. Quick receivers thus share no worker's
        // time and no message's memory with another.
        const uint64_t standby = more ? pool->AddStandbyTask(ThreadPoolTask(127, _self.lock(), nullptr)) : 0;
        _Route(*transport, message);
        // A failed withdrawal means another worker has the standby task and drains the rest, so
        // this one leaves. With A, B and C queued, A is popped and a standby added; if A is done
        // quickly, the standby is withdrawn and the loop pops B, else the other worker takes B and
        // C and this one ends after A. With no standby the loop pops again, to catch what came
        // meanwhile.
        if (standby != 0 && !pool->WithdrawStandbyTask(standby))
            return;
    }
}

void TCPTransport::IncomingMessageQueueManager::_Route(TCPTransport& transport,
                                                       const std::shared_ptr<P2PMessage>& message)
{
    // Checked first: the ids' texts are copies, made for every message.
    if (log4cxx::Logger::isInfoEnabledFor(_logger))
        P2PLog(_logger, 2, "Received new message from UID:%s PID:%s directed to UID:%s SID:%s",
               message->Source().GetUserId().ToString().c_str(), message->Source().GetPeerId().ToString().c_str(),
               message->Destination().GetUserId().ToString().c_str(), message->GetServiceId().ToString().c_str());
    // Comes before the destination is looked at, so a message to be forwarded must pass the same
    // source check as one for this peer.
    if (!_IsBelieved(message))
        return;
    if (!_accessPoint->GetMyInfo()->IsMyPeerId(message->Destination().GetPeerId()))
        _Forward(transport, message);
    else
        _Deliver(transport, message);
}

// Another peer's messages would reach the receivers under its name; the one
// peer allowed to pass them on is the relay server whose lease this peer
// holds, and only for this peer itself.
bool TCPTransport::IncomingMessageQueueManager::_IsBelieved(const std::shared_ptr<P2PMessage>& message)
{
    // Both ids must be unknown for the drop; a message with just one of them known goes on to the
    // source check.
    if (message->Destination().GetPeerId().IsUnknownId() && message->Destination().GetUserId().IsUnknownId()) {
        LOG4CXX_WARN(_logger, "Received message without destination, dropped");
        return false;
    }
    if (!(message->Source().GetPeerId() == message->GetConnectionPeerId()) && !_IsRelayedToMe(*message)) {
        P2PLog(_logger, 3, "Received message from PID:%s over the connection of PID:%s, dropped",
               message->Source().GetPeerId().ToString().c_str(), message->GetConnectionPeerId().ToString().c_str());
        return false;
    }
    return true;
}

bool TCPTransport::IncomingMessageQueueManager::_IsRelayedToMe(const P2PMessage& message)
{
    if (!_accessPoint->GetMyInfo()->IsMyPeerId(message.Destination().GetPeerId()))
        return false;
    std::shared_ptr<P2PRelayClient> relayClient = _accessPoint->GetRelayClient();
    P2PPeerId relayPeerId;
    // The order matters: relayPeerId is compared only once GetRelayServerPeerId has reported
    // success, so an id that was not filled in cannot match a connection.
    return relayClient && relayClient->GetRelayServerPeerId(relayPeerId) &&
           relayPeerId == message.GetConnectionPeerId();
}

void TCPTransport::IncomingMessageQueueManager::_Forward(TCPTransport& transport,
                                                         const std::shared_ptr<P2PMessage>& message)
{
    P2PLog(_logger, 2, "Received message for another peer UID: %s PID: %s",
           message->Destination().GetUserId().ToString().c_str(),
           message->Destination().GetPeerId().ToString().c_str());
    std::shared_ptr<P2PRelayServer> relayServer = _accessPoint->GetRelayServer();
    if (relayServer && relayServer->HasValidLease(message->Destination().GetPeerId())) {
        LOG4CXX_DEBUG(_logger, "Sending the message through the relay");
        transport.Send(message, TTimings::get(TTimings::P2PRelayedMessageLifetime), 0);
        return;
    }
    LOG4CXX_WARN(_logger, "Asked to send the message through the relay but no relay lease or relay server is turned off");
    // The message goes no further on this path; the broadcast names the destination whose
    // advertisement no longer holds and the source that used it.
    if (std::shared_ptr<P2PRdv> rdv = _accessPoint->GetRdv())
        rdv->BroadcastInvalidPeerAd(message->Destination().GetPeerId(), message->Source().GetPeerId());
}

void TCPTransport::IncomingMessageQueueManager::_Deliver(TCPTransport& transport,
                                                         const std::shared_ptr<P2PMessage>& message)
{
    // A source user not placed at the source peer waits for the service's word.
    if (!_held->Hold(message))
        _Hand(transport, message);
}

void TCPTransport::IncomingMessageQueueManager::RecheckHeld(const P2PPeerId& peerId)
{
    _held->Recheck(peerId);
}

size_t TCPTransport::IncomingMessageQueueManager::GetHeldCount() const
{
    return _held->Count();
}

// Reached straight from _Deliver or on release from _held, so a held message gets its receipt when
// it is released, not when it arrives.
void TCPTransport::IncomingMessageQueueManager::_Hand(TCPTransport& transport,
                                                      const std::shared_ptr<P2PMessage>& message)
{
    std::shared_ptr<P2PMessage> receipt;
    // The receipt goes out before the receivers run, so the sender does not wait for a slow one.
    if (P2PMessageDeliveryManager::CreateReceiptMessage(*message, receipt)) {
        LOG4CXX_TRACE(_logger, "Received message with receipt request, receipt id " << message->GetReceiptId());
        transport.Send(receipt);
    }
    // The receivers are called one after another on this thread and share one message object. An
    // entry that no longer yields a receiver is passed over.
    for (auto it = transport.Walk(message->GetServiceId().Text()); !it.IsDone(); it.Next())
        if (std::shared_ptr<P2PTransportCallbackInterface> receiver; it.Get(receiver))
            receiver->OnIncomingMessage(message);
}
