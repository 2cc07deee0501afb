#pragma once
#include "base/threadpoolcallbackinterface.h"
#include "base/tmemorycounter.h"
#include "core/p2ppeerid.h"
#include "core/p2ptransportcallbackinterface.h"
#include "core/tdeadlockdetectorunit.h"
#include "log/tloggerptr.h"
#include "log/tsmutex.h"
#include "services/p2pleaseclock.h"

#include <atomic>
#include <memory>
#include <string>

class P2PAccessPoint;
class P2PLeaseServer;
class P2PMessage;

// The relay this peer is for others while it runs: it answers lease
// requests on "ServiceIdLeaseServer001" with its lease server, keeps the
// connections of new lease holders alive, sweeps ended leases every period
// and marks the own advertisement as a relay. Stopping it cancels every
// lease. The transport and the peers ask HasValidLease before they pass a
// message on for another peer.
//
// Lock: _mutex serialises Start and Stop. The other operations take their
// own reference to the lease server and work without it; messages are sent
// after it is released.
class P2PRelayServer : public P2PTransportCallbackInterface,
                       public ThreadPoolCallbackInterface,
                       public std::enable_shared_from_this<P2PRelayServer>
{
public:
    // clock: the real clocks when empty.
    static std::shared_ptr<P2PRelayServer> Create(const std::shared_ptr<P2PAccessPoint>& accessPoint,
                                                  std::shared_ptr<P2PLeaseClock> clock = nullptr);
    // Held by a shared pointer: it registers itself and its tasks from it.
    explicit P2PRelayServer(const std::shared_ptr<P2PAccessPoint>& accessPoint,
                            std::shared_ptr<P2PLeaseClock> clock = nullptr);
    // Stops first, so its lease holders hear of it.
    ~P2PRelayServer() override;
    P2PRelayServer(const P2PRelayServer&) = delete;
    P2PRelayServer& operator=(const P2PRelayServer&) = delete;

    // Does nothing when running already.
    virtual void Start(int maxLeases);
    // Does nothing when not running.
    virtual void Stop();
    virtual bool IsRunning() const { return _running; }
    // "Relay server status" and the lease server's status; asked only while running.
    virtual std::string GetStatus();

    virtual bool IsActive() { return IsRunning(); }
    // Running, and the peer holds a lease that has not ended.
    virtual bool HasValidLease(const P2PPeerId& peerId);

    // A lease request.
    void OnIncomingMessage(std::shared_ptr<P2PMessage> message) override;
    // The sweep.
    void ThreadPoolCallback() override;

private:
    std::shared_ptr<P2PLeaseServer> _GetLeaseServer();
    void _Send(const std::shared_ptr<P2PMessage>& message);
    void _ScheduleSweep();

    TMemoryCounter _counter;
    TLoggerPtr _logger;
    const std::shared_ptr<P2PAccessPoint> _accessPoint;
    const std::shared_ptr<P2PLeaseClock> _clock;
    std::shared_ptr<TSMutex> _mutex;
    std::shared_ptr<TDeadlockDetectorUnit> _deadlockUnit;
    std::shared_ptr<P2PLeaseServer> _leaseServer;  // guarded by _mutex; present while running
    std::atomic<bool> _running{false};
};
