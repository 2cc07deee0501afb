/*
 * Runs a lease server behind a transport service and ties its leases to connection keep-alive. A
 * request passes from OnIncomingMessage to the lease server, and its response goes back through
 * _Send; a granted lease also turns on keep-alive for the holder. A sweep that requeues itself
 * removes expired leases and turns keep-alive off for their holders. Start and Stop create and
 * drop the lease server under the mutex, so leases do not carry over from one run to the next.
 */
#include "services/p2prelayserver.h"

#include "base/threadpool.h"
#include "base/ttimings.h"
#include "core/p2paccesspoint.h"
#include "core/p2pmessage.h"
#include "core/p2pmyinfo.h"
#include "core/p2ppeermanager.h"
#include "core/tdeadlockdetectormanager.h"
#include "services/p2pleaseresponse.h"
#include "services/p2pleaseserver.h"
#include "services/p2prelayserviceids.h"
#include "transport/tcptransport.h"

#include <list>

namespace {
const int kTaskPriority = 127;
}

std::shared_ptr<P2PRelayServer> P2PRelayServer::Create(const std::shared_ptr<P2PAccessPoint>& accessPoint,
                                                       std::shared_ptr<P2PLeaseClock> clock)
{
    return std::make_shared<P2PRelayServer>(accessPoint, std::move(clock));
}

// _deadlockUnit is built from _mutex, so _mutex must stay declared before it in the class: members
// are initialised in declaration order, not in the order of this list.
P2PRelayServer::P2PRelayServer(const std::shared_ptr<P2PAccessPoint>& accessPoint,
                               std::shared_ptr<P2PLeaseClock> clock)
    : _counter("P2PRelayServer"),
      _logger(getLogger("Zorbel.P2P.ServiceLayer.P2PRelayServer")),
      _accessPoint(accessPoint),
      _clock(clock ? std::move(clock) : std::make_shared<P2PLeaseClock>()),
      _mutex(std::make_shared<TSMutex>("P2PRelayServerMutex")),
      _deadlockUnit(TDeadlockDetectorManager::GetInstance()->Register(_mutex, "Relay server _mutex"))
{
}

P2PRelayServer::~P2PRelayServer()
{
    Stop();
}

// maxLeases applies to the lease server built here. A call while running returns early, so a new
// limit takes effect only after a Stop.
void P2PRelayServer::Start(int maxLeases)
{
    TSMutex::ScopedLock lock(_mutex);
    if (_leaseServer)
        return;
    std::shared_ptr<P2PMyInfo> myInfo = _accessPoint->GetMyInfo();
    _leaseServer = P2PLeaseServer::Create(myInfo->GetPeerId(), maxLeases,
                                          P2PLeaseClock::Seconds(TTimings::P2PRelayMaxLeaseDuration), _clock);
    _running = true;
    if (std::shared_ptr<TCPTransport> transport = _accessPoint->GetTransport())
        transport->Add(P2PRelayServiceIds::kLeaseServer, shared_from_this());
    // Announced after the service is registered, so a peer that learns of this relay finds its
    // requests handled.
    myInfo->SetIsRelay(true);
    _ScheduleSweep();
    LOG4CXX_INFO(_logger, "Starting");
}

void P2PRelayServer::Stop()
{
    // A quick way out without the lock. The test of _leaseServer under the mutex decides when two
    // threads stop at once: the second finds it null and sends no cancellations again.
    if (!_running)
        return;
    std::list<std::shared_ptr<P2PMessage>> cancellations;
    {
        TSMutex::ScopedLock lock(_mutex);
        if (!_leaseServer)
            return;
        // The messages must be collected before the reset, as the leases go with the lease server.
        _leaseServer->CancelAllLeases(cancellations);
        _leaseServer.reset();
        _running = false;
        _accessPoint->GetMyInfo()->SetIsRelay(false);
        // From the destructor there is no reference left to deregister;
        // the transport holds it weakly, so it is gone already.
        std::shared_ptr<P2PRelayServer> self = weak_from_this().lock();
        std::shared_ptr<TCPTransport> transport = _accessPoint->GetTransport();
        if (self && transport)
            transport->Remove(P2PRelayServiceIds::kLeaseServer, self);
        // Done under _mutex, as ThreadPoolCallback requeues under it: a sweep still running either
        // queued its successor before this removal or finds the lease server gone.
        if (std::shared_ptr<ThreadPool> pool = _accessPoint->GetThreadPool())
            pool->RemoveTasks(this);
        LOG4CXX_INFO(_logger, "Stopping");
    }
    // Sent once the lock is released, to the service id the relay client listens on for lease
    // answers. The messages are held in the local list, so they no longer need the lease server.
    for (const std::shared_ptr<P2PMessage>& cancellation : cancellations) {
        cancellation->SetServiceId(P2PServiceId(P2PRelayServiceIds::kRelayLease));
        _Send(cancellation);
    }
}

// When stopped this still gives the heading line, unlike the relay client, whose status is then
// empty.
std::string P2PRelayServer::GetStatus()
{
    std::shared_ptr<P2PLeaseServer> leaseServer = _GetLeaseServer();
    return "Relay server status\n" + (leaseServer ? leaseServer->GetStatus() : std::string());
}

// The flag answers without the mutex while this peer is no relay. If Stop comes in after that
// test, the null lease server gives false too.
bool P2PRelayServer::HasValidLease(const P2PPeerId& peerId)
{
    if (!_running)
        return false;
    std::shared_ptr<P2PLeaseServer> leaseServer = _GetLeaseServer();
    return leaseServer && leaseServer->HasValidLease(peerId);
}

// HandleRequest fills in the response and its type; when it returns false, nothing is sent. Only
// the type Granted turns on keep-alive, and other responses leave the holder's setting as it is.
void P2PRelayServer::OnIncomingMessage(std::shared_ptr<P2PMessage> message)
{
    if (!_running)
        return;
    LOG4CXX_INFO(_logger, "Incoming request");
    std::shared_ptr<P2PLeaseServer> leaseServer = _GetLeaseServer();
    std::shared_ptr<P2PMessage> response;
    int32_t responseType = 0;
    if (!leaseServer || !leaseServer->HandleRequest(message, response, responseType))
        return;
    LOG4CXX_INFO(_logger, "Generated response");
    response->SetServiceId(P2PServiceId(P2PRelayServiceIds::kRelayLease));
    // Copied before the response is handed to the transport, so the keep-alive call below does not
    // have to read the message afterwards.
    const P2PPeerId holder = response->Destination().GetPeerId();
    _Send(response);
    // A new holder reaches the world only over its connection here.
    if (responseType == P2PLeaseResponse::Granted)
        if (std::shared_ptr<P2PPeerManager> peerManager = _accessPoint->GetPeerManager())
            peerManager->SetKeepAlive(holder, true);
}

// The lease server reports whom it removed, and only those peers lose keep-alive. This runs on the
// sweep's own reference, without _mutex, so requests are not held up by it.
void P2PRelayServer::ThreadPoolCallback()
{
    if (!_running)
        return;
    std::shared_ptr<P2PLeaseServer> leaseServer = _GetLeaseServer();
    if (!leaseServer)
        return;
    LOG4CXX_DEBUG(_logger, "Removing expired leases");
    std::list<P2PPeerId> removed;
    leaseServer->RemoveExpiredLeases(removed);
    if (std::shared_ptr<P2PPeerManager> peerManager = _accessPoint->GetPeerManager())
        for (const P2PPeerId& peerId : removed)
            peerManager->SetKeepAlive(peerId, false);
    // After a Stop and Start during the sweep the pointers differ and nothing is queued; the new
    // run already has its own sweep.
    TSMutex::ScopedLock lock(_mutex);
    // A sweep that Stop overtook leaves no successor behind.
    if (_leaseServer == leaseServer)
        _ScheduleSweep();
}

std::shared_ptr<P2PLeaseServer> P2PRelayServer::_GetLeaseServer()
{
    TSMutex::ScopedLock lock(_mutex);
    return _leaseServer;
}

// Stamps this peer as the source for responses and cancellations alike. Callers set the service id
// first; without a transport the message is dropped.
void P2PRelayServer::_Send(const std::shared_ptr<P2PMessage>& message)
{
    message->Source().SetPeerId(_accessPoint->GetMyInfo()->GetPeerId());
    if (std::shared_ptr<TCPTransport> transport = _accessPoint->GetTransport())
        transport->Send(message, TTimings::get(TTimings::P2PMessageLifetime), 0);
}

// Under _mutex.
void P2PRelayServer::_ScheduleSweep()
{
    // Empty once the last owner is gone, and then no further sweep is queued. Otherwise one run is
    // queued, a period from now, and the sweep itself asks for the next.
    std::shared_ptr<P2PRelayServer> self = weak_from_this().lock();
    if (!self)
        return;
    _accessPoint->GetThreadPool()->AddTask(ThreadPoolTask(
        kTaskPriority, apr_time_now() + TTimings::get(TTimings::P2PRelayServerSweepPeriod), self, nullptr));
}
