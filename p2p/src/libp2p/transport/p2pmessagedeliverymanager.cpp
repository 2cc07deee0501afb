/*
 * Matches receipts coming back from peers with the messages being tracked, and tells the senders'
 * callbacks whether a message was delivered or dropped. TrackMessage hands out an id and stores
 * the deadline; OnIncomingMessage only queues the id of an arriving receipt. Both call _Schedule,
 * which keeps a single pool task pending, and ThreadPoolCallback then does the matching, the
 * expiry check and the next scheduling. The containers and the task time are shared under the
 * mutex, which is released around callbacks. Nothing is scheduled before Start, though messages
 * tracked earlier are kept and picked up by it.
 */
#include "transport/p2pmessagedeliverymanager.h"

#include "base/threadpool.h"
#include "base/ttimings.h"
#include "core/p2paccesspoint.h"
#include "core/p2pmessage.h"
#include "transport/tcptransport.h"

#include <limits>
#include <list>
#include <utility>

const char* const P2PMessageDeliveryManager::kServiceId = "MsgRptSvc";

std::shared_ptr<P2PMessageDeliveryManager> P2PMessageDeliveryManager::Create(
    const std::shared_ptr<P2PAccessPoint>& accessPoint)
{
    // The constructor is private, so make_shared cannot be used. _self must be set before Start,
    // which registers this object through it; being weak, it does not keep the manager alive.
    std::shared_ptr<P2PMessageDeliveryManager> manager(new P2PMessageDeliveryManager(accessPoint));
    manager->_self = manager;
    return manager;
}

P2PMessageDeliveryManager::P2PMessageDeliveryManager(const std::shared_ptr<P2PAccessPoint>& accessPoint)
    : _counter("P2PMessageDeliveryManager"),
      _logger(getLogger("Zorbel.P2P.NetworkLayer.P2PMessageDeliveryManager")),
      _accessPoint(accessPoint),
      _mutex(std::make_shared<TSMutex>("P2PMessageDeliveryManagerMutex"))
{
}

void P2PMessageDeliveryManager::Start()
{
    TSMutex::ScopedLock lock(_mutex);
    if (_active)
        return;
    _active = true;
    if (std::shared_ptr<TCPTransport> transport = _accessPoint->GetTransport())
        transport->Add(kServiceId, _self.lock());
    _Schedule();
}

// Tracked messages and queued receipts are kept, so a later Start resumes them; _taskDue goes back
// to 0 because the pending task is removed.
void P2PMessageDeliveryManager::Stop()
{
    TSMutex::ScopedLock lock(_mutex);
    _active = false;
    _taskDue = 0;
    _accessPoint->GetThreadPool()->RemoveTasks(this);
    if (std::shared_ptr<TCPTransport> transport = _accessPoint->GetTransport())
        transport->Remove(kServiceId, _self.lock());
}

// The counter starts at 1, so the first id handed out is 2.
UniqueMessageId P2PMessageDeliveryManager::_NextId()
{
    _lastReceiptId = _lastReceiptId == std::numeric_limits<UniqueMessageId>::max() ? 1 : _lastReceiptId + 1;
    return _lastReceiptId;
}

void P2PMessageDeliveryManager::SetLastReceiptId(UniqueMessageId id)
{
    TSMutex::ScopedLock lock(_mutex);
    _lastReceiptId = id;
}

UniqueMessageId P2PMessageDeliveryManager::TrackMessage(int64_t deadline,
                                                        const std::weak_ptr<MessageTrackerCallbackInterface>& callback)
{
    TSMutex::ScopedLock lock(_mutex);
    UniqueMessageId id = _NextId();
    // After a wrap an old id may still be tracked, and storing under it would replace that entry.
    // With 1 and 2 in use, the search goes on to 3.
    while (_trackedMessages.count(id) > 0) {
        LOG4CXX_ERROR(_logger, "Duplicated UniqueMessageId id detected in tracked messages map, this should never happen");
        id = _NextId();
    }
    _trackedMessages[id] = Tracked{deadline, callback};
    _Schedule();
    return id;
}

bool P2PMessageDeliveryManager::CreateReceiptMessage(const P2PMessage& message, std::shared_ptr<P2PMessage>& receipt)
{
    // Receipts carry a receipt id too, so without the service test two peers would go on answering
    // each other's receipts.
    if (!message.HasReceiptId() || message.GetServiceId().Text() == kServiceId)
        return false;
    receipt = std::make_shared<P2PMessage>(false);
    receipt->Destination().SetPeerId(message.Source().GetPeerId());
    receipt->SetServiceId(P2PServiceId(kServiceId));
    receipt->SetReceiptId(message.GetReceiptId());
    return true;
}

void P2PMessageDeliveryManager::OnIncomingMessage(std::shared_ptr<P2PMessage> message)
{
    if (!(message->GetServiceId() == P2PServiceId(kServiceId))) {
        LOG4CXX_ERROR(_logger, "Received message not directed to P2PMessageDeliveryManager, service destination "
                                   << message->GetServiceId().ToString());
        return;
    }
    if (!message->HasReceiptId()) {
        LOG4CXX_ERROR(_logger, "Received receipt reply but receipt is empty");
        return;
    }
    LOG4CXX_TRACE(_logger, "Received message receipt " << message->GetReceiptId());
    TSMutex::ScopedLock lock(_mutex);
    // Only noted here: matching and callbacks are left to the pool task.
    _receivedReceipts.push_back(message->GetReceiptId());
    _Schedule();
}

// Each scheduling would post a task of its own while messages are tracked,
// so the chains would multiply; one pending task, moved earlier when
// receipts arrive, does the same work.
void P2PMessageDeliveryManager::_Schedule()
{
    if (!_active)
        return;
    const apr_time_t now = apr_time_now();
    apr_time_t due;
    if (!_receivedReceipts.empty())
        due = now;
    else if (!_trackedMessages.empty())
        due = now + TTimings::get(TTimings::P2PReceiptCheckPeriod);
    else
        return;
    // With a check period of 1000 and a task due at 1000, tracking a message at 400 asks for 1400
    // and changes nothing; a receipt at 600 asks for 600 and replaces the task.
    if (_taskDue != 0 && _taskDue <= due)
        return;
    std::shared_ptr<ThreadPool> pool = _accessPoint->GetThreadPool();
    // The pending task is not due yet, so it still waits in the queue.
    if (_taskDue != 0)
        pool->RemoveTasks(this);
    _taskDue = due;
    pool->AddTask(ThreadPoolTask(127, due, _self.lock(), nullptr));
}

void P2PMessageDeliveryManager::_RunCallbacks(const std::list<Entry>& entries, bool delivered)
{
    for (const Entry& entry : entries) {
        std::shared_ptr<MessageTrackerCallbackInterface> callback = entry.second.lock();
        if (!callback) {
            LOG4CXX_DEBUG(_logger, (delivered ? "Try to call callback for receipt "
                                              : "Try to call callback for dropped message ")
                                       << entry.first << " but callback is no longer valid");
            continue;
        }
        LOG4CXX_TRACE(_logger, (delivered ? "Running callback for delivered message "
                                          : "Running callback for dropped message ")
                                   << entry.first);
        if (delivered)
            callback->OnMessageDelivered(entry.first);
        else
            callback->OnMessageDropped(entry.first);
    }
}

void P2PMessageDeliveryManager::ThreadPoolCallback()
{
    std::list<Entry> delivered;
    {
        TSMutex::ScopedLock lock(_mutex);
        if (!_active)
            return;
        // This task is no longer pending. Left at its old time, _taskDue would look like an
        // earlier task to _Schedule and no other would be posted.
        _taskDue = 0;
        while (!_receivedReceipts.empty()) {
            const UniqueMessageId id = _receivedReceipts.front();
            _receivedReceipts.pop_front();
            auto found = _trackedMessages.find(id);
            if (found != _trackedMessages.end()) {
                delivered.emplace_back(id, found->second.callback);
                _trackedMessages.erase(found);
            } else {
                LOG4CXX_DEBUG(_logger, "Received positive message receipt "
                                           << id << " but unable to find the message in tracked messages map"
                                           << " this can happen if multiple copies of a message were delivered to "
                                              "different peers");
            }
        }
    }
    // Receipts are settled before deadlines are checked, so a message whose receipt was queued in
    // time for this run counts as delivered even past its deadline.
    _RunCallbacks(delivered, true);
    std::list<Entry> dropped;
    {
        TSMutex::ScopedLock lock(_mutex);
        const int64_t now = apr_time_now();
        for (auto it = _trackedMessages.begin(); it != _trackedMessages.end();) {
            // A deadline equal to now is kept for a later run.
            if (it->second.deadline < now) {
                dropped.emplace_back(it->first, it->second.callback);
                it = _trackedMessages.erase(it);
            } else {
                ++it;
            }
        }
    }
    _RunCallbacks(dropped, false);
    // A callback may have scheduled a task meanwhile; _Schedule takes it into account, so there is
    // still only one.
    TSMutex::ScopedLock lock(_mutex);
    _Schedule();
}
