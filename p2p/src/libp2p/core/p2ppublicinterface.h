#pragma once
#include "core/hostname.h"
#include "core/p2ppeerid.h"
#include "core/p2puserid.h"
#include "core/port.h"
#include "log/tloggerptr.h"
#include "transport/p2phalfopenlimits.h"
#include "transport/p2phttpsendfunction.h"

#include <memory>
#include <string>

class P2PAccessPoint;
class P2PConnectionMonitor;
class P2PGlobalListService;
class P2PGls;
class P2PHttpTransportBridge;
class P2PMessageDeliveryManager;
class P2PPeerAd;
class P2PPeerManager;
class P2PRdv;
class P2PRelayClient;
class P2PRelayServer;
class P2PTransport;
class P2PUserManager;
class TCPTransport;
class TDatabaseMgr;

// The one object through which the program uses the peer library. The
// constructor builds the library (access point, peer id, components, memory
// dump, deadlock detector); Start, given the certificate and the primary
// user, starts the services with the function that carries the library's
// web-service requests; Stop ends it for good. Out-of-order calls end in
// the logged assertion. Called from one thread at a time.
class P2PPublicInterface
{
public:
    // databaseManager: the runtime's, outliving the library. With
    // keepPeerId the peer id lives in "cfg" across runs; a stored id that
    // cannot be read, or a new one that cannot be stored, leaves the library
    // unbuilt (std::runtime_error) instead of taking another identity.
    P2PPublicInterface(TDatabaseMgr* databaseManager, bool keepPeerId);
    // Stops a library that was not stopped.
    virtual ~P2PPublicInterface();
    P2PPublicInterface(const P2PPublicInterface&) = delete;
    P2PPublicInterface& operator=(const P2PPublicInterface&) = delete;

    std::shared_ptr<P2PTransport> GetTransport();
    // False when the certificate is not valid for the own peer id.
    bool SetPeerCertificate(const char* bytes, size_t length);
    void SetPrimaryUserId(const P2PUserId& userId);
    // False, doing nothing, without a peer certificate.
    bool Start(const P2PHttpSendFunction& httpFunction);
    std::shared_ptr<P2PGlobalListService> GetGlobalListService();
    P2PUserId GetPrimaryUserId() const;
    P2PPeerId GetPeerId() const;
    void BecomeLeaderFor(const P2PUserId& userId);
    void StopBeingLeaderFor(const P2PUserId& userId);
    bool Stop();

    void AddUserId(const P2PUserId& userId);
    void RemoveUserId(const P2PUserId& userId);
    std::shared_ptr<P2PPeerAd> GetMyPeerAd();
    bool IsInitialized() const { return _initialized; }
    std::shared_ptr<P2PConnectionMonitor> GetConnectionMonitor();
    bool IsRelayServerRunning();
    bool IsRelayClientRunning();
    // Each turns the automatic choice of the relay role off.
    void SetRelayServer(bool on, int maxLeases);
    void SetRelayClient(bool on);
    // The host advertised instead of the looked-up one, and the port listened
    // on from Start (0: a free one).
    void SetListeningAddress(const std::string& host, int port);
    // The own advertisement, users, leadership and relay roles as lines.
    std::string DumpStatus();

    static void AddStunServer(const Hostname& host, const Port& port);
    // Read when the library is built.
    static void SetThreadPoolMaxThreads(int maxThreads);
    // Only tests reach peers on this machine.
    static void SetAllowLocalAddresses(bool allow);
    // For every transport of the process.
    static void SetHalfOpenLimits(const P2PHalfOpenLimits& limits);
    // 32 lowercase hexadecimal digits of a new UUID.
    static P2PPeerId GeneratePeerId();

protected:
    // For hosts that build on the library, such as the test peers.
    std::shared_ptr<P2PAccessPoint> GetAccessPoint() const { return _accessPoint; }

private:
    void Init();
    // The stored id, or a new one stored; false after every attempt failed.
    bool LoadPeerId(P2PPeerId& peerId);
    bool LoadPeerIdOnce(P2PPeerId& peerId);

    TLoggerPtr _logger;
    TDatabaseMgr* _databaseManager;
    const bool _keepPeerId;
    // Released in reverse order: the delivery manager first, the access point last.
    std::shared_ptr<P2PAccessPoint> _accessPoint;
    std::shared_ptr<P2PRdv> _rdv;
    std::shared_ptr<P2PUserManager> _userManager;
    std::shared_ptr<P2PPeerManager> _peerManager;
    std::shared_ptr<TCPTransport> _transport;
    std::shared_ptr<P2PRelayClient> _relayClient;
    std::shared_ptr<P2PRelayServer> _relayServer;
    std::shared_ptr<P2PGls> _gls;
    std::shared_ptr<P2PConnectionMonitor> _connectionMonitor;
    std::shared_ptr<P2PHttpTransportBridge> _httpBridge;
    std::shared_ptr<P2PMessageDeliveryManager> _deliveryManager;
    bool _initMyInfo = false;
    bool _initialized = false;
    bool _stopped = false;
};
