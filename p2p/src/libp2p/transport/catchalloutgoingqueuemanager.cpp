/*
 * Collects messages and sends them again in batches, one delayed task at a time. Queue stores a
 * message and posts the task if none is pending; ThreadPoolCallback takes the whole queue away and
 * passes each message to the transport. Messages that come back through Queue meanwhile land in a
 * fresh queue and wait for the next task.
 */
#include "transport/catchalloutgoingqueuemanager.h"

#include "base/threadpool.h"
#include "base/ttimings.h"
#include "core/p2paccesspoint.h"
#include "core/p2pmessage.h"
#include "core/tdeadlockdetectormanager.h"
#include "transport/p2pmessagequeue.h"

std::shared_ptr<TCPTransport::CatchAllOutgoingQueueManager> TCPTransport::CatchAllOutgoingQueueManager::Create(
    const std::weak_ptr<TCPTransport>& transport, const std::shared_ptr<P2PAccessPoint>& accessPoint)
{
    std::shared_ptr<CatchAllOutgoingQueueManager> manager(new CatchAllOutgoingQueueManager(transport, accessPoint));
    // Weak, as a strong reference to itself would keep the manager alive for good.
    manager->_self = manager;
    return manager;
}

TCPTransport::CatchAllOutgoingQueueManager::CatchAllOutgoingQueueManager(
    const std::weak_ptr<TCPTransport>& transport, const std::shared_ptr<P2PAccessPoint>& accessPoint)
    : _transport(transport),
      _accessPoint(accessPoint),
      _mutex(std::make_shared<TSMutex>("CatchAllOutgoingQueueManagerMutex")),
      _deadlockUnit(TDeadlockDetectorManager::GetInstance()->Register(_mutex, "CatchAllOutgoingQueueManager _mutex")),
      _queue(std::make_shared<P2PMessageQueue>())
{
}

void TCPTransport::CatchAllOutgoingQueueManager::Queue(const std::shared_ptr<P2PMessage>& message,
                                                      apr_time_t holdUntil)
{
    TSMutex::ScopedLock lock(_mutex);
    _queue->Push(message, holdUntil);
    // The pending task takes this message along, so it may wait less than a full period.
    if (_scheduled)
        return;
    _accessPoint->GetThreadPool()->AddTask(ThreadPoolTask(
        127, apr_time_now() + TTimings::get(TTimings::P2PCatchAllRetry), _self.lock(), nullptr));
    _scheduled = true;
}

// Messages of a batch being resent are not counted.
size_t TCPTransport::CatchAllOutgoingQueueManager::Size()
{
    TSMutex::ScopedLock lock(_mutex);
    return _queue->Size();
}

void TCPTransport::CatchAllOutgoingQueueManager::ThreadPoolCallback()
{
    std::shared_ptr<P2PMessageQueue> waiting;
    {
        TSMutex::ScopedLock lock(_mutex);
        // Cleared under the same lock as the swap: a message queued from here on finds the new
        // queue and posts its own task, so none is left without one.
        _scheduled = false;
        waiting = _queue;
        _queue = std::make_shared<P2PMessageQueue>();
    }
    std::shared_ptr<TCPTransport> transport = _transport.lock();
    if (!transport)
        return;
    while (waiting->Size() != 0) {
        std::shared_ptr<P2PMessage> message;
        const apr_time_t holdUntil = waiting->Pop(message);
        if (holdUntil == 0)
            break;
        // Passing on the original holdUntil keeps retries from prolonging a message's time.
        transport->Send(message, TTimings::get(TTimings::P2PMessageLifetime), holdUntil);
    }
}
