#pragma once
#include "base/threadpoolcallbackinterface.h"
#include "core/tdeadlockdetectorunit.h"
#include "log/tsmutex.h"
#include "transport/tcptransport.h"

#include <apr_time.h>

#include <memory>

class P2PMessageQueue;

// Outgoing messages that no peer took. Every period the whole queue goes
// back through the transport's Send with its hold-until time; what still
// finds no peer comes back, until the queue drops it at that time.
//
// Lock: _mutex guards the queue and the scheduled flag; the retry sends
// without it.
class TCPTransport::CatchAllOutgoingQueueManager : public ThreadPoolCallbackInterface
{
public:
    static std::shared_ptr<CatchAllOutgoingQueueManager> Create(const std::weak_ptr<TCPTransport>& transport,
                                                                const std::shared_ptr<P2PAccessPoint>& accessPoint);

    // The retry of everything queued.
    void ThreadPoolCallback() override;
    // holdUntil: APR time after which the message is dropped.
    virtual void Queue(const std::shared_ptr<P2PMessage>& message, apr_time_t holdUntil);
    size_t Size();

private:
    CatchAllOutgoingQueueManager(const std::weak_ptr<TCPTransport>& transport,
                                 const std::shared_ptr<P2PAccessPoint>& accessPoint);

    std::weak_ptr<TCPTransport> _transport;
    std::shared_ptr<P2PAccessPoint> _accessPoint;
    std::weak_ptr<CatchAllOutgoingQueueManager> _self;
    bool _scheduled = false;  // guarded by _mutex
    std::shared_ptr<TSMutex> _mutex;
    std::shared_ptr<TDeadlockDetectorUnit> _deadlockUnit;
    std::shared_ptr<P2PMessageQueue> _queue;  // replaced under _mutex
};
