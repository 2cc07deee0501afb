#pragma once
#include "base/threadpoolcallbackinterface.h"
#include "base/tthrottledline.h"
#include "core/networkconnectioncallbackinterface.h"
#include "core/socketcallbackinterface.h"
#include "core/tdeadlockdetectorunit.h"
#include "core/tslist.h"
#include "core/tsqueue.h"
#include "log/tloggerptr.h"
#include "log/tsmutex.h"
#include "transport/tcptransport.h"

#include <memory>
#include <mutex>
#include <string>
#include <vector>

// Turns accepted sockets into connections and hands the ones that pass the
// welcome handshake to their peers. A connection stays in the pending list
// while it is connecting; one that stops (failed, or timed out in its
// handshake) leaves it at the next pass, and the passes repeat every period
// while any remain.
//
// Whoever reaches the port can open connections and say nothing: those not
// through their handshake yet are bounded, in all and from one address
// (P2PHalfOpenLimits). One past either bound is closed at once
// and told in one line a period with the count.
//
// Locks: _variableMutex guards the task count only; _mutex is only tried,
// so that one task at a time walks the pending list; _halfOpenMutex guards
// the half-open list and is taken before a connection's own locks.
class TCPTransport::IncomingConnectionManager : public SocketCallbackInterface,
                                                public NetworkConnectionCallbackInterface,
                                                public ThreadPoolCallbackInterface
{
public:
    static std::shared_ptr<IncomingConnectionManager> Create(const std::weak_ptr<TCPTransport>& transport,
                                                             const std::shared_ptr<P2PAccessPoint>& accessPoint);

    // From the listening socket.
    void OnSocketGotNewConnection(std::shared_ptr<TCPSocket> socket) override;
    void OnSocketClose() override;
    // From the connections in their handshake.
    void OnIncomingMessage(std::shared_ptr<P2PMessage> message) override;
    void OnConnectionAuthenticated(std::shared_ptr<NetworkConnection> connection) override;
    void ThreadPoolCallback() override;

    void Stop();
    size_t GetPendingCount() { return _pendingConnections.Size(); }

private:
    IncomingConnectionManager(const std::weak_ptr<TCPTransport>& transport,
                              const std::shared_ptr<P2PAccessPoint>& accessPoint);
    void _Post(apr_time_t due, bool counted);
    void _SweepPending();
    // Whether the socket takes a place among the half-open ones; one that
    // does not is closed.
    bool _Admit(const std::shared_ptr<TCPSocket>& socket);
    // Its connection now speaks for the socket's place.
    void _Admitted(const std::shared_ptr<TCPSocket>& socket, const std::shared_ptr<NetworkConnection>& connection);

    // One accepted socket, then its connection, until its handshake ends.
    struct HalfOpen
    {
        std::weak_ptr<TCPSocket> socket;  // until its connection is made
        std::weak_ptr<NetworkConnection> connection;
        std::string host;
        bool made;  // the connection is set
    };

    TLoggerPtr _logger;
    std::shared_ptr<TSMutex> _mutex;
    std::shared_ptr<TDeadlockDetectorUnit> _deadlockUnit;
    std::shared_ptr<TSMutex> _variableMutex;
    std::weak_ptr<IncomingConnectionManager> _self;
    std::weak_ptr<TCPTransport> _transport;
    std::shared_ptr<P2PAccessPoint> _accessPoint;
    std::shared_ptr<ThreadPool> _threadPool;
    TSQueue<TCPSocket> _newSockets;
    TSList<std::shared_ptr<NetworkConnection>> _pendingConnections;
    TSQueue<NetworkConnection> _authenticatedConnections;
    int32_t _pendingTasks = 0;  // guarded by _variableMutex
    std::mutex _halfOpenMutex;
    std::vector<HalfOpen> _halfOpen;  // guarded by _halfOpenMutex
    TThrottledLine _refusals;         // locks itself
};
