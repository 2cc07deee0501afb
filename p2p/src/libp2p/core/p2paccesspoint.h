#pragma once
#include "base/memorypool.h"
#include "core/p2pmyinfo.h"
#include "log/tloggerptr.h"

#include <memory>
#include <mutex>

class TDatabaseMgr;
class ThreadPool;
class P2PPeerManager;
class P2PUserManager;
class P2PRdv;
class TCPTransport;
class P2PRelayServer;
class P2PRelayClient;
class P2PGls;
class P2PHttpTransportBridgeAbstract;
class P2PMessageDeliveryManager;

// The hub of the library: owns the main thread pool, the memory pool for
// the components' mutexes and the local identity, and finds every service
// through a weak reference, so that the facade alone decides their lifetime.
// The setters run only while the facade builds the library, before any
// service runs; afterwards everything is read from any thread.
class P2PAccessPoint
{
public:
    // The main pool's maximum number of workers; read at construction.
    static int GetThreadPoolMaxThreads();
    static void SetThreadPoolMaxThreads(int maxThreads);

    P2PAccessPoint();
    ~P2PAccessPoint();
    P2PAccessPoint(const P2PAccessPoint&) = delete;
    P2PAccessPoint& operator=(const P2PAccessPoint&) = delete;

    std::shared_ptr<ThreadPool> GetThreadPool() const { return _threadPool; }
    std::shared_ptr<MemoryPool> GetMemoryPool() const { return _memoryPool; }
    std::shared_ptr<P2PMyInfo> GetMyInfo() const { return _myInfo; }

    // Empty when never set or already gone.
    std::shared_ptr<P2PPeerManager> GetPeerManager() const { return _peerManager.lock(); }
    std::shared_ptr<P2PUserManager> GetUserManager() const { return _userManager.lock(); }
    std::shared_ptr<P2PRdv> GetRdv() const { return _rdv.lock(); }
    std::shared_ptr<TCPTransport> GetTransport() const { return _transport.lock(); }
    std::shared_ptr<P2PRelayServer> GetRelayServer() const { return _relayServer.lock(); }
    std::shared_ptr<P2PRelayClient> GetRelayClient() const { return _relayClient.lock(); }
    std::shared_ptr<P2PGls> GetGls() const { return _gls.lock(); }
    std::shared_ptr<P2PHttpTransportBridgeAbstract> GetHttpTransportBridge() const { return _httpBridge.lock(); }
    std::shared_ptr<P2PMessageDeliveryManager> GetDeliveryManager() const { return _deliveryManager.lock(); }
    bool HasRelayServer() const { return !_relayServer.expired(); }

    void SetPeerManager(const std::shared_ptr<P2PPeerManager>& service) { _peerManager = service; }
    void SetUserManager(const std::shared_ptr<P2PUserManager>& service) { _userManager = service; }
    void SetRdv(const std::shared_ptr<P2PRdv>& service) { _rdv = service; }
    void SetTransport(const std::shared_ptr<TCPTransport>& service) { _transport = service; }
    void SetRelayServer(const std::shared_ptr<P2PRelayServer>& service) { _relayServer = service; }
    void SetRelayClient(const std::shared_ptr<P2PRelayClient>& service) { _relayClient = service; }
    void SetGls(const std::shared_ptr<P2PGls>& service) { _gls = service; }
    void SetHttpTransportBridge(const std::shared_ptr<P2PHttpTransportBridgeAbstract>& bridge) { _httpBridge = bridge; }
    void SetDeliveryManager(const std::shared_ptr<P2PMessageDeliveryManager>& service) { _deliveryManager = service; }
    // databaseManager: the runtime's, outliving the library.
    void SetDatabaseManager(TDatabaseMgr* databaseManager);

    // The given manager; without one, a manager of the access point's own
    // (logged at ERROR when it is made).
    TDatabaseMgr* GetDatabaseManager();

    // Tells the central service that the peer goes away (when the library was
    // started and so has a bridge), then stops the services and the pool.
    // No task of the pool runs afterwards.
    void StopAllServices();

private:
    TLoggerPtr _logger;
    std::shared_ptr<ThreadPool> _threadPool;
    std::shared_ptr<MemoryPool> _memoryPool;
    std::shared_ptr<P2PMyInfo> _myInfo;
    std::weak_ptr<P2PPeerManager> _peerManager;
    std::weak_ptr<P2PUserManager> _userManager;
    std::weak_ptr<P2PRdv> _rdv;
    std::weak_ptr<TCPTransport> _transport;
    std::weak_ptr<P2PRelayServer> _relayServer;
    std::weak_ptr<P2PRelayClient> _relayClient;
    std::weak_ptr<P2PGls> _gls;
    std::weak_ptr<P2PHttpTransportBridgeAbstract> _httpBridge;
    std::weak_ptr<P2PMessageDeliveryManager> _deliveryManager;
    std::mutex _databaseMutex;
    TDatabaseMgr* _databaseManager = nullptr;        // guarded by _databaseMutex
    std::unique_ptr<TDatabaseMgr> _ownDatabaseManager;  // guarded by _databaseMutex
};
