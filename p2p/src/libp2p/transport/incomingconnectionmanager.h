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
#include "transport/p2phalfopenadmission.h"
#include "transport/tcptransport.h"

#include <apr_time.h>

#include <atomic>

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

class TCPConection;

// Turns accepted sockets into connections and hands the ones that pass the
// welcome handshake to their peers. A connection stays in the pending list
// while it is connecting; one that stops (failed, or timed out in its
// handshake) leaves it at the next pass, and the passes repeat every period
// while any remain.
//
// Whoever reaches the port can open connections and say nothing: those not
// through their handshake yet hold places bounded in all and from one
// address (P2PHalfOpenLimits). One past either bound takes the
// place of another, which is closed, or, with none to take, is closed
// itself (P2PHalfOpenAdmission); one line a period tells how many of each.
//
// Locks: _mutex is only tried, so that one task at a time walks the pending
// list; _halfOpenMutex guards the half-open list and is taken before a
// connection's own locks. The task count is atomic: the listening socket's
// turns post a task only when none waits to start.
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
    // Those in their handshake that gave their welcome; for tests.
    size_t GetWelcomedCount();

    // Accepted sockets one task turns into connections at most.
    static const size_t kSocketsPerTask = 64;

private:
    IncomingConnectionManager(const std::weak_ptr<TCPTransport>& transport,
                              const std::shared_ptr<P2PAccessPoint>& accessPoint);
    // A task due now unless one waits to start already, which takes the
    // work that waits along with it.
    void _PostIfIdle();
    // Closes the sockets that lost their place, before the next new one.
    void _CloseDisplaced();
    // Sweeps the pending list, or has the task sweeping it now sweep again.
    void _SweepPending();
    void _SweepPendingLocked();
    // Whether the socket takes a place among the half-open ones; one that
    // does not is closed, and so is one whose place it takes.
    bool _Admit(const std::shared_ptr<TCPSocket>& socket);
    // With _halfOpenMutex held: the places still taken (of host alone, when
    // given), as the admission sees them; true when some had ended.
    bool _LivePlaces(apr_time_t now, const std::string* host);
    void _TellAdmissions(size_t limit, size_t perAddress, size_t fromHost);
    // Its connection now speaks for the socket's place.
    void _Admitted(const std::shared_ptr<TCPSocket>& socket, const std::shared_ptr<NetworkConnection>& connection);

    TLoggerPtr _logger;
    std::shared_ptr<TSMutex> _mutex;
    std::shared_ptr<TDeadlockDetectorUnit> _deadlockUnit;
    std::weak_ptr<IncomingConnectionManager> _self;
    std::weak_ptr<TCPTransport> _transport;
    std::shared_ptr<P2PAccessPoint> _accessPoint;
    std::shared_ptr<ThreadPool> _threadPool;
    TSQueue<TCPSocket> _newSockets;
    // Those whose place a newcomer took, closed by the next task rather than
    // by the listening socket's turn, which would wait for their locks.
    TSQueue<TCPSocket> _displacedSockets;
    TSList<std::shared_ptr<NetworkConnection>> _pendingConnections;
    TSQueue<NetworkConnection> _authenticatedConnections;
    std::atomic<int32_t> _pendingTasks{0};  // posted, not started yet
    // Set by a task that found the sweep's lock taken: the holder sweeps
    // again before it lets go, so that nothing is left unswept.
    std::atomic<bool> _sweepAgain{false};
    // Past the bounds since the pending list was last empty.
    std::atomic<bool> _flooded{false};
    std::mutex _halfOpenMutex;
    // Guarded by _halfOpenMutex: one place for each accepted socket, then its
    // connection, until its handshake ends (kept for their room); the
    // newcomers that took a place of another and those closed at once since
    // the last line.
    std::vector<P2PHalfOpenAdmission::Place> _halfOpen;
    uint64_t _displaced = 0;
    uint64_t _refused = 0;
    TThrottledLine _pastBounds;  // locks itself
};
