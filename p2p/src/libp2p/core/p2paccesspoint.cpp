/*
 * Builds the pools and the local identity, hands out a database manager and shuts the library
 * down. StopAllServices locks each weak reference, so it skips services that are gone and keeps
 * the others alive while they stop. It works from the farewell request through the services and
 * the transport to the main thread pool.
 */
#include "core/p2paccesspoint.h"

#include "base/threadpool.h"
#include "core/p2phttppeershutdownrequest.h"
#include "core/p2ppeermanager.h"
#include "database/tdatabasemgr.h"
#include "services/p2pgls.h"
#include "services/p2prdv.h"
#include "services/p2prelayclient.h"
#include "services/p2prelayserver.h"
#include "transport/p2phttptransportbridgeabstract.h"
#include "transport/p2pmessagedeliverymanager.h"
#include "transport/tcptransport.h"

#include <atomic>

namespace {
// Atomic because both static accessors use it without a lock; a new value reaches only access
// points constructed later.
std::atomic<int> g_maxThreads{10};
}

int P2PAccessPoint::GetThreadPoolMaxThreads()
{
    return g_maxThreads;
}

void P2PAccessPoint::SetThreadPoolMaxThreads(int maxThreads)
{
    g_maxThreads = maxThreads;
}

P2PAccessPoint::P2PAccessPoint()
    : _logger(getLogger("Zorbel.P2P.ServiceLayer.P2PAccessPoint")),
      _threadPool(std::make_shared<ThreadPool>(0, g_maxThreads)),
      _memoryPool(std::make_shared<MemoryPool>()),
      _myInfo(P2PMyInfo::Create(_threadPool, _memoryPool))
{
}

// Defined here, where TDatabaseMgr is a complete type, as the unique_ptr to it needs for deletion.
P2PAccessPoint::~P2PAccessPoint() = default;

void P2PAccessPoint::SetDatabaseManager(TDatabaseMgr* databaseManager)
{
    std::lock_guard<std::mutex> guard(_databaseMutex);
    _databaseManager = databaseManager;
}

TDatabaseMgr* P2PAccessPoint::GetDatabaseManager()
{
    std::lock_guard<std::mutex> guard(_databaseMutex);
    // The lock covers check and creation, so two first callers get the same manager. One set later
    // replaces only the pointer; this one lives on for callers still holding it.
    if (!_databaseManager) {
        LOG4CXX_ERROR(_logger, "Access point not provided with TDatabaseMgr");
        _ownDatabaseManager = std::make_unique<TDatabaseMgr>();
        _databaseManager = _ownDatabaseManager.get();
    }
    return _databaseManager;
}

void P2PAccessPoint::StopAllServices()
{
    LOG4CXX_INFO(_logger, "Starting StopAllServices");
    // Handed over before anything stops; the reply is not waited for.
    if (auto bridge = GetHttpTransportBridge()) {
        P2PHttpPeerShutdownRequest request(_myInfo->GetPeerId(), _myInfo->GetPrimaryUserId());
        bridge->Send(request);
    }
    _threadPool->ClearQueue();
    if (auto peerManager = GetPeerManager())
        peerManager->Stop();
    if (auto gls = GetGls())
        gls->Stop();
    if (auto rdv = GetRdv())
        rdv->Stop();
    if (auto relayClient = GetRelayClient())
        relayClient->Stop();
    if (auto relayServer = GetRelayServer())
        relayServer->Stop();
    if (auto deliveryManager = GetDeliveryManager())
        deliveryManager->Stop();
    if (auto transport = GetTransport()) {
        transport->StopListening();
        transport->DropAllConnections();
        transport->Stop();
    }
    // Work may have been queued since the first clear, so the pool is paused and emptied again
    // before it stops.
    _threadPool->SetPaused(true);
    _threadPool->ClearQueue();
    LOG4CXX_DEBUG(_logger, "Terminating main application thread pool");
    LOG4CXX_DEBUG(_logger, _threadPool->statisticsText());
    _threadPool->Stop();
    LOG4CXX_DEBUG(_logger, "Finished terminating main application thread pool");
    LOG4CXX_INFO(_logger, "Finished StopAllServices");
}
