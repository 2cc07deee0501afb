#pragma once
#include "base/threadpoolcallbackinterface.h"
#include "base/tmemorycounter.h"
#include "core/p2ppeerid.h"
#include "core/p2ptransportcallbackinterface.h"
#include "log/tloggerptr.h"
#include "log/tsmutex.h"
#include "services/leaseclientcallbackinterface.h"
#include "services/p2pleaseclock.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

class P2PAccessPoint;
class P2PLeaseClient;
class P2PLeasePlayer;
class P2PMessage;

// The use of a relay under a lease while it runs: its lease client asks the
// relay servers rendezvous knows, the answers come in on
// "ServiceIdRelayLease001", and the relay of the lease held is named in the
// own advertisement. A check every period looks at the connection to that
// relay; after a few failed checks in a row the lease is given up, so that
// another relay is found.
//
// Lock: _mutex guards the lease client pointer and the running flag; every
// operation copies the pointer under it and works on the copy without it,
// so the lease client's locks are never taken under it.
class P2PRelayClient : public P2PTransportCallbackInterface,
                       public ThreadPoolCallbackInterface,
                       public LeaseClientCallbackInterface,
                       public std::enable_shared_from_this<P2PRelayClient>
{
public:
    // clock: the real clocks when empty.
    static std::shared_ptr<P2PRelayClient> Create(const std::shared_ptr<P2PAccessPoint>& accessPoint,
                                                  std::shared_ptr<P2PLeaseClock> clock = nullptr);
    // Held by a shared pointer: it registers itself and its tasks from it.
    explicit P2PRelayClient(const std::shared_ptr<P2PAccessPoint>& accessPoint,
                            std::shared_ptr<P2PLeaseClock> clock = nullptr);
    ~P2PRelayClient() override;
    P2PRelayClient(const P2PRelayClient&) = delete;
    P2PRelayClient& operator=(const P2PRelayClient&) = delete;

    // Does nothing when running already.
    virtual void Start();
    // Does nothing when not running.
    virtual void Stop();
    virtual bool IsRunning() const { return _running; }
    // "Relay client status" and the lease client's status; empty when not running.
    virtual std::string GetStatus();

    // Offered to the lease client while running; ignored otherwise.
    void AddRelayServer(const std::shared_ptr<P2PLeasePlayer>& relayServer);
    // The relay server whose valid lease this peer holds; false without one.
    bool GetRelayServerPeerId(P2PPeerId& peerId);

    // A lease server's answer.
    void OnIncomingMessage(std::shared_ptr<P2PMessage> message) override;
    // The connection check.
    void ThreadPoolCallback() override;

    void SendLeaseRequest(std::shared_ptr<P2PMessage> message) override;
    void OnLeaseChanged(bool held) override;
    void FindLeaseServers() override;

private:
    std::shared_ptr<P2PLeaseClient> _GetLeaseClient();
    // Under _mutex.
    void _ScheduleCheck();

    TMemoryCounter _counter;
    TLoggerPtr _logger;
    const std::shared_ptr<P2PAccessPoint> _accessPoint;
    const std::shared_ptr<P2PLeaseClock> _clock;
    std::shared_ptr<TSMutex> _mutex;
    std::shared_ptr<P2PLeaseClient> _leaseClient;  // guarded by _mutex; present while running
    std::atomic<bool> _running{false};
    std::atomic<int32_t> _reconnectFailures{0};
};
