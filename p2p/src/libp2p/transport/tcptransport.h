#pragma once
#include "core/p2ppeerid.h"
#include "core/tdeadlockdetectorunit.h"
#include "log/tloggerptr.h"
#include "log/tsmutex.h"
#include "transport/p2ptransport.h"

#include <atomic>
#include <memory>
#include <string>

class NetworkConnection;
class P2PAccessPoint;
class P2PIncomingMessageQueue;
class P2PNetworkConnectionListMonitor;
class P2PPeerAd;
class SocketPollset;
class TCPSocket;
class ThreadPool;

// The library's one network transport. Send only chooses who takes a
// message: the peer of its destination peer id, the user of its destination
// user id (a copy per live peer), or the catch-all queue, retried every
// period until its hold-until time. Received messages come from every
// connection into one queue and are routed on the access point's pool:
// forwarded for a relay client, answered with a receipt, handed to the
// receivers of their service id. A received message is believed only when
// its source peer is the one its connection authenticated, or when it comes
// for this peer over the connection to the relay server of its lease; one
// naming a source user, once the rendezvous service places that user at its
// source peer (until then it is held, P2PHeldMessages).
//
// Lock: _mutex serialises listening, sending and the proxy settings; it
// comes before the user manager's, the peer manager's and a peer's, and is
// taken again by Send's own copies.
class TCPTransport : public P2PTransport
{
public:
    class CatchAllOutgoingQueueManager;
    class IncomingConnectionManager;
    class IncomingMessageQueueManager;

    static std::shared_ptr<TCPTransport> Create(const std::shared_ptr<P2PAccessPoint>& accessPoint);
    // Stops listening and the pools.
    ~TCPTransport() override;
    TCPTransport(const TCPTransport&) = delete;
    TCPTransport& operator=(const TCPTransport&) = delete;

    // A lifetime of TTimings::P2PMessageLifetime, no hold-until time.
    bool Send(const std::shared_ptr<P2PMessage>& message) override;
    // lifetime: microseconds from now; holdUntil: APR time until which an
    // unroutable message is kept (0: TTimings::P2PCatchAllHold from now).
    virtual bool Send(const std::shared_ptr<P2PMessage>& message, int64_t lifetime, int64_t holdUntil);
    // timeoutSeconds is scaled by TTimings like every period.
    UniqueMessageId SendWithReceipt(const std::shared_ptr<P2PMessage>& message,
                                    const std::shared_ptr<MessageTrackerCallbackInterface>& tracker,
                                    int32_t timeoutSeconds) override;
    void SetProxy(const Hostname& host, const Port& port, int sendHostHeader,
                  const std::string& extraHeaderLine) override;
    void ClearProxy() override;
    void DropAllConnections() override;

    // An accepted socket as a new incoming connection, its handshake begun.
    virtual std::shared_ptr<NetworkConnection> _ProcessNewSocket(const std::shared_ptr<TCPSocket>& socket);
    // newSocket: listening already (logged assertion).
    virtual bool SetListeningSocket(const std::shared_ptr<TCPSocket>& newSocket);
    virtual bool StartListening(const Port& port);
    virtual bool StopListening();

    // A new outgoing connection, not yet connected; empty for an address
    // that is loopback, link-local or unspecified unless those are allowed.
    virtual std::shared_ptr<NetworkConnection> CreateTCPConnection(const std::shared_ptr<P2PPeerAd>& peerAd);
    std::shared_ptr<SocketPollset> GetSocketPollset() const { return _pollset; }
    void Stop();
    // A newly stored advertisement of the peer: received messages held
    // until their users are placed there are looked at again.
    void RecheckHeldMessages(const P2PPeerId& peerId);

    // Outgoing messages waiting in the catch-all queue, accepted connections
    // still in their handshake (and those of them that gave their welcome),
    // and received messages held until their users are placed at their
    // peers; for tests.
    size_t GetCatchAllCount();
    size_t GetPendingConnectionCount();
    size_t GetWelcomedConnectionCount();
    size_t GetHeldCount();

    // Only tests reach peers on this machine.
    static void SetAllowLocalAddresses(bool allow);
    static bool IsLocalAddress(const std::string& host);

protected:
    explicit TCPTransport(const std::shared_ptr<P2PAccessPoint>& accessPoint);

private:
    bool _Listen(const Port& port);
    void _StopListening();

    TLoggerPtr _logger;
    std::shared_ptr<P2PAccessPoint> _accessPoint;
    std::shared_ptr<SocketPollset> _pollset;
    std::shared_ptr<TSMutex> _mutex;
    std::shared_ptr<TDeadlockDetectorUnit> _deadlockUnit;
    std::shared_ptr<TCPSocket> _listeningSocket;  // guarded by _mutex
    std::shared_ptr<P2PIncomingMessageQueue> _incomingQueue;
    std::shared_ptr<P2PNetworkConnectionListMonitor> _connectionsMonitor;
    std::shared_ptr<ThreadPool> _incomingDataThreadPool;
    std::weak_ptr<TCPTransport> _self;
    std::shared_ptr<CatchAllOutgoingQueueManager> _catchAllManager;
    std::shared_ptr<IncomingConnectionManager> _incomingConnectionManager;
    std::shared_ptr<IncomingMessageQueueManager> _incomingMessageQueueManager;
    static std::atomic<bool> _allowLocalAddresses;

    friend class IncomingMessageQueueManager;
    friend class IncomingConnectionManager;
};
