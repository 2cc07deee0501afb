#pragma once
#include "base/threadpoolcallbackinterface.h"
#include "base/tmemorycounter.h"
#include "core/hostname.h"
#include "core/networkconnectionstatusprovider.h"
#include "core/port.h"
#include "core/tdeadlockdetectorunit.h"
#include "log/tloggerptr.h"
#include "log/tsmutex.h"
#include "transport/p2ptimecounter.h"
#include "transport/p2pvariabletimecounter.h"

#include <atomic>
#include <memory>
#include <string>

class P2PAccessPoint;
class P2PStunClient;
class TCPSocket;
class TCPTransport;

// Follows the local peer's place on the network. Start chooses the port the
// library listens on; then a task on the access point's pool, every period:
// tries to listen again while nothing listens (the port taken at start may
// be free now), notices the internet connection coming and going, puts the current
// address into the own advertisement when it changed (checked at most every
// address period), and, while the relay role is chosen automatically, tests
// the NAT type (short interval, long once a usable type is known) and on a
// new type becomes relay server (open, port 443, public address) or relay
// client. Observers hear of connectivity and address changes.
//
// Lock: _mutex guards _active, _stunClient, the provided address and the
// listening state; it comes before the transport's. The task calls out
// without it, but listens under it as Start does.
class P2PConnectionMonitor : public ThreadPoolCallbackInterface, public NetworkConnectionStatusProvider
{
public:
    static std::shared_ptr<P2PConnectionMonitor> Create(const std::shared_ptr<P2PAccessPoint>& accessPoint);
    P2PConnectionMonitor(const P2PConnectionMonitor&) = delete;
    P2PConnectionMonitor& operator=(const P2PConnectionMonitor&) = delete;

    // Makes the STUN client, chooses the listening port (a failure is
    // logged, and the runs try again) and posts the first run; does nothing
    // while started.
    void Start();
    // Releases the STUN client and withdraws the queued run; a run already
    // under way posts one more, which finds the monitor stopped.
    void Stop();

    // The host the own advertisement names, with protocol tcp, when the
    // public address is not looked up. A loopback host is also the only
    // address listened on.
    void SetProvidedHost(const std::string& host);
    // Listened on from the next Start, and no other port tried; 0 takes a
    // free one.
    void SetProvidedPort(const Port& port);
    void SetCheckPublicAddress(bool check) { _checkPublicAddress = check; }
    void SetAutomaticRelaySelection(bool automatic) { _automaticRelaySelection = automatic; }
    bool IsConnected() override { return _connected; }

    void ThreadPoolCallback() override;

    // Whether a peer with that NAT outcome and own address serves as relay
    // server: open, advertising port 443, and (when checked) seen by the
    // STUN server at the host it advertises. Hosts compare as texts: the
    // mapped address carries no protocol, the advertised one tcp.
    static bool ShouldBecomeRelayServer(bool open, const Port& ownPort, bool checkPublicAddress,
                                        const Hostname& mappedAddress, const Hostname& ownAddress);

private:
    explicit P2PConnectionMonitor(const std::shared_ptr<P2PAccessPoint>& accessPoint);

    // Under _mutex.
    bool _ChooseListeningPort();
    // The first failure to listen as an error, the retries that repeat it quietly.
    void _TellListenFailure(const std::string& text);
    bool _ListenOnProvidedPort(TCPTransport& transport, const std::string& bindHost);
    bool _ListenOnCandidate(TCPTransport& transport, const std::string& bindHost);
    // Throws UnableToCreateSocketException.
    std::shared_ptr<TCPSocket> _CreateListeningSocket(TCPTransport& transport, uint16_t port,
                                                      const std::string& bindHost);

    void _OnConnectivityChange(bool connected, const std::shared_ptr<P2PStunClient>& stunClient);
    bool _CheckAddress();
    bool _GetCurrentHost(Hostname& host);
    void _TestNatType(P2PStunClient& stunClient);
    void _TellObservers(bool connected);
    void _PostNext();

    TMemoryCounter _counter;
    TLoggerPtr _logger;
    std::shared_ptr<P2PAccessPoint> _accessPoint;
    std::shared_ptr<TSMutex> _mutex;
    std::shared_ptr<TDeadlockDetectorUnit> _deadlockRegistration;
    std::shared_ptr<P2PStunClient> _stunClient;  // guarded by _mutex
    P2PTimeCounter _ipCheckCounter;              // its own lock
    P2PVariableTimeCounter _natCheckCounter;     // its own lock
    bool _active = false;                        // guarded by _mutex
    std::atomic<bool> _connected{false};         // written by the task alone
    std::atomic<bool> _checkPublicAddress{true};
    Hostname _providedHost;                      // guarded by _mutex
    bool _hasProvidedPort = false;               // guarded by _mutex
    Port _providedPort;                          // guarded by _mutex
    bool _listening = false;                     // guarded by _mutex
    bool _listenFailureTold = false;             // guarded by _mutex
    std::atomic<bool> _automaticRelaySelection{true};
    std::weak_ptr<P2PConnectionMonitor> _self;
};
