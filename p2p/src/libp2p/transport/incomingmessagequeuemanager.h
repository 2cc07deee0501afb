#pragma once
#include "base/threadpoolcallbackinterface.h"
#include "core/messagequeuecallbackinterface.h"
#include "core/p2ppeerid.h"
#include "core/tdeadlockdetectorunit.h"
#include "log/tloggerptr.h"
#include "log/tsmutex.h"
#include "transport/tcptransport.h"

#include <atomic>
#include <cstddef>
#include <memory>

class P2PHeldMessages;

// Routes the received messages on the access point's pool. One task at a
// time waits to start; a task takes messages until none is left, with a
// standby task for the rest while more wait, so a slow receiver holds up no
// other message past the pool's hand-over time when a worker is free. A message whose source peer is not its connection's
// authenticated peer is dropped, unless it comes for this peer from the relay
// server whose lease this peer holds; one for another peer is forwarded only for
// a relay client of this peer; one for this peer naming a source user is
// believed only when the rendezvous service places that user at the source
// peer, and waits for that in P2PHeldMessages until then. What passes is
// answered with a receipt when it asks for one and handed to the receivers
// of its service.
class TCPTransport::IncomingMessageQueueManager : public MessageQueueCallbackInterface,
                                                  public ThreadPoolCallbackInterface
{
public:
    static std::shared_ptr<IncomingMessageQueueManager> Create(const std::weak_ptr<TCPTransport>& transport,
                                                               const std::shared_ptr<P2PAccessPoint>& accessPoint);

    // Only posts, when no task waits to start.
    void OnMessageQueued() override;
    void ThreadPoolCallback() override;
    // A stored advertisement of the peer may place the users of its held messages.
    void RecheckHeld(const P2PPeerId& peerId);
    size_t GetHeldCount() const;

private:
    IncomingMessageQueueManager(const std::weak_ptr<TCPTransport>& transport,
                                const std::shared_ptr<P2PAccessPoint>& accessPoint);
    // False, with a log line, for a message that must go no further.
    bool _IsBelieved(const std::shared_ptr<P2PMessage>& message);
    // Passed on to this peer by the relay server of its lease.
    bool _IsRelayedToMe(const P2PMessage& message);
    void _Forward(TCPTransport& transport, const std::shared_ptr<P2PMessage>& message);
    void _Deliver(TCPTransport& transport, const std::shared_ptr<P2PMessage>& message);
    // The receipt, then the receivers.
    void _Hand(TCPTransport& transport, const std::shared_ptr<P2PMessage>& message);
    void _Route(TCPTransport& transport, const std::shared_ptr<P2PMessage>& message);
    void _Post();

    TLoggerPtr _logger;
    std::shared_ptr<TSMutex> _mutex;
    std::shared_ptr<TDeadlockDetectorUnit> _deadlockUnit;
    std::weak_ptr<IncomingMessageQueueManager> _self;
    std::weak_ptr<TCPTransport> _transport;
    std::shared_ptr<P2PAccessPoint> _accessPoint;
    std::shared_ptr<P2PHeldMessages> _held;  // set by Create
    std::atomic<bool> _taskWaiting{false};
};
