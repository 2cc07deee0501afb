/*
 * Connects a lease client to the transport, the rendezvous ads and this peer's own relay settings.
 * Start builds a new lease client for the run and queues the first connection check. From then on
 * control comes in from two sides: the lease client calls back to send requests, find servers and
 * report changes, while the transport and the thread pool deliver answers and checks. Stop takes
 * the lease client away under the mutex, and that makes late calls fall through without effect.
 */
#include "services/p2prelayclient.h"

#include "base/threadpool.h"
#include "base/ttimings.h"
#include "core/p2paccesspoint.h"
#include "core/p2pmessage.h"
#include "core/p2pmyinfo.h"
#include "core/p2ppeer.h"
#include "core/p2ppeermanager.h"
#include "log/p2plog.h"
#include "log/tassert.h"
#include "services/p2pleaseclient.h"
#include "services/p2ppeerad.h"
#include "services/p2prdv.h"
#include "services/p2prelayserviceids.h"
#include "transport/tcptransport.h"

#include <list>

namespace {
const int kTaskPriority = 127;
// Failed checks in a row that are taken as passing trouble; one more gives the lease up.
const int32_t kReconnectAttempts = 2;
}

std::shared_ptr<P2PRelayClient> P2PRelayClient::Create(const std::shared_ptr<P2PAccessPoint>& accessPoint,
                                                       std::shared_ptr<P2PLeaseClock> clock)
{
    // make_shared gives the object its owning pointer, which Start needs for shared_from_this, and
    // it can only call a public constructor.
    return std::make_shared<P2PRelayClient>(accessPoint, std::move(clock));
}

P2PRelayClient::P2PRelayClient(const std::shared_ptr<P2PAccessPoint>& accessPoint,
                               std::shared_ptr<P2PLeaseClock> clock)
    : _counter("P2PRelayClient"),
      _logger(getLogger("Zorbel.P2P.ServiceLayer.P2PRelayClient")),
      _accessPoint(accessPoint),
      _clock(clock ? std::move(clock) : std::make_shared<P2PLeaseClock>()),
      _mutex(std::make_shared<TSMutex>("P2PRelayClientMutex"))
{
}

// The lease client's queued runs would outlive it otherwise.
P2PRelayClient::~P2PRelayClient()
{
    // Virtual dispatch inside a destructor ends at this class, so this runs the Stop below even
    // when a derived class overrides it.
    Stop();
}

void P2PRelayClient::Start()
{
    TSMutex::ScopedLock lock(_mutex);
    if (_running)
        return;
    // Throws std::bad_weak_ptr when no shared pointer owns the object; taken first, so that no
    // state has changed by then.
    std::shared_ptr<P2PRelayClient> self = shared_from_this();
    _leaseClient = P2PLeaseClient::Create(_accessPoint->GetThreadPool(), _accessPoint->GetMyInfo()->GetPeerId(),
                                          _clock);
    // Set before the lease client starts, because SendLeaseRequest drops messages while this is
    // false.
    _running = true;
    _reconnectFailures = 0;
    _leaseClient->Add(self);
    _leaseClient->Start();
    if (std::shared_ptr<TCPTransport> transport = _accessPoint->GetTransport())
        transport->Add(P2PRelayServiceIds::kRelayLease, self);
    _ScheduleCheck();
    LOG4CXX_INFO(_logger, "Starting");
}

void P2PRelayClient::Stop()
{
    // Declared outside the locked block so that the lease client is stopped, and perhaps
    // destroyed, after _mutex is released. Its callbacks into this class take _mutex through
    // _GetLeaseClient.
    std::shared_ptr<P2PLeaseClient> leaseClient;
    {
        TSMutex::ScopedLock lock(_mutex);
        if (!_running)
            return;
        leaseClient.swap(_leaseClient);
        _running = false;
        // Removing the queued check under _mutex shuts out a running one: ThreadPoolCallback
        // compares the lease client and queues its successor under the same mutex, so it comes
        // either before this removal or after the swap, when it queues nothing.
        if (std::shared_ptr<ThreadPool> pool = _accessPoint->GetThreadPool())
            pool->RemoveTasks(this);
    }
    if (leaseClient)
        leaseClient->Stop();
    // From the destructor there is no reference left to deregister; the
    // transport holds it weakly, so it is gone already.
    std::shared_ptr<P2PRelayClient> self = weak_from_this().lock();
    std::shared_ptr<TCPTransport> transport = _accessPoint->GetTransport();
    if (self && transport)
        transport->Remove(P2PRelayServiceIds::kRelayLease, self);
    // Cleared here directly, since OnLeaseChanged returns early once _running is false.
    _accessPoint->GetMyInfo()->ClearRelaySettings();
    LOG4CXX_INFO(_logger, "Stopping relay client");
}

std::string P2PRelayClient::GetStatus()
{
    std::shared_ptr<P2PLeaseClient> leaseClient = _GetLeaseClient();
    return leaseClient ? "Relay client status\n" + leaseClient->GetStatus() : std::string();
}

void P2PRelayClient::AddRelayServer(const std::shared_ptr<P2PLeasePlayer>& relayServer)
{
    if (std::shared_ptr<P2PLeaseClient> leaseClient = _GetLeaseClient())
        leaseClient->AddLeaseServer(relayServer);
}

bool P2PRelayClient::GetRelayServerPeerId(P2PPeerId& peerId)
{
    std::shared_ptr<P2PLeaseClient> leaseClient = _GetLeaseClient();
    return leaseClient && leaseClient->GetLeaseServerPeerId(peerId);
}

void P2PRelayClient::OnIncomingMessage(std::shared_ptr<P2PMessage> message)
{
    std::shared_ptr<P2PLeaseClient> leaseClient = _GetLeaseClient();
    if (!leaseClient)
        return;
    LOG4CXX_INFO(_logger, "Relay client incoming message");
    leaseClient->OnIncomingMessage(message);
}

// Counts failed checks in a row for the relay of the current lease. With kReconnectAttempts at 2,
// the first and second failures are only logged; the third makes 3 > 2, invalidates the lease and
// sets the count back to 0. One good check in between also resets it, and a check without a lease
// leaves it alone.
void P2PRelayClient::ThreadPoolCallback()
{
    std::shared_ptr<P2PLeaseClient> leaseClient = _GetLeaseClient();
    if (!leaseClient)
        return;
    P2PPeerId relayPeerId;
    if (leaseClient->GetLeaseServerPeerId(relayPeerId)) {
        std::shared_ptr<P2PPeerManager> peerManager = _accessPoint->GetPeerManager();
        // A missing peer manager gives a null peer, which counts as a failed check just like a
        // peer without a connection.
        std::shared_ptr<P2PPeer> relayServer = peerManager ? peerManager->GetPeer(relayPeerId) : nullptr;
        TASSERT(_logger, relayServer.get() != nullptr);
        if (relayServer && (relayServer->IsConnected() || relayServer->HasActiveConnection())) {
            _reconnectFailures = 0;
        } else if (const int32_t failures = ++_reconnectFailures; failures > kReconnectAttempts) {
            LOG4CXX_INFO(_logger, "Lost connection to the relay server, ran out of reconnection attempts");
            leaseClient->InvalidateLease();
            _reconnectFailures = 0;
        } else {
            P2PLog(_logger, 1, "Lost connection to the relay server, trying to reconnect attempt %i of %i failed",
                   failures, kReconnectAttempts);
        }
    }
    // Comparing pointers also covers a Stop and Start during this check: the new run has another
    // lease client and has queued its own check, so a second chain of checks never forms.
    TSMutex::ScopedLock lock(_mutex);
    // A check that Stop overtook leaves no successor behind.
    if (_leaseClient == leaseClient)
        _ScheduleCheck();
}

// Addresses the lease client's request to the service id P2PRelayServer registers, and stamps this
// peer as the source so that the answer can find its way back. Without a transport the message is
// dropped silently.
void P2PRelayClient::SendLeaseRequest(std::shared_ptr<P2PMessage> message)
{
    if (!_running)
        return;
    LOG4CXX_DEBUG(_logger, "Relay client sending request");
    message->SetServiceId(P2PServiceId(P2PRelayServiceIds::kLeaseServer));
    message->Source().SetPeerId(_accessPoint->GetMyInfo()->GetPeerId());
    if (std::shared_ptr<TCPTransport> transport = _accessPoint->GetTransport())
        transport->Send(message, TTimings::get(TTimings::P2PMessageLifetime), 0);
}

// The flag does not say which relay was won, so the server is read back from the lease client and
// put into the relay settings by its peer id.
void P2PRelayClient::OnLeaseChanged(bool held)
{
    std::shared_ptr<P2PLeaseClient> leaseClient = _GetLeaseClient();
    if (!leaseClient)
        return;
    std::shared_ptr<P2PMyInfo> myInfo = _accessPoint->GetMyInfo();
    if (held) {
        P2PLeasePlayer relayServer;
        if (leaseClient->GetLeaseServer(relayServer))
            myInfo->SetRelaySettings(std::make_shared<P2PPeerAd::P2PRelaySettings>(relayServer.GetPeerId()));
    } else {
        myInfo->ClearRelaySettings();
    }
    // A change of lease starts a new count, so failures seen with the previous relay do not
    // shorten the patience with the next one.
    _reconnectFailures = 0;
}

// Turns the relay ads rendezvous has into candidates for the lease client. No rendezvous or a
// failed lookup adds none.
void P2PRelayClient::FindLeaseServers()
{
    std::shared_ptr<P2PLeaseClient> leaseClient = _GetLeaseClient();
    if (!leaseClient)
        return;
    LOG4CXX_DEBUG(_logger, "Relay client requesting relay seeds");
    std::shared_ptr<P2PRdv> rdv = _accessPoint->GetRdv();
    std::list<std::shared_ptr<P2PPeerAd>> peerAds;
    if (!rdv || !rdv->FindRelayServerAds(peerAds))
        return;
    // The store holds the own advertisement too; a relay server never relays for itself.
    const P2PPeerId self = _accessPoint->GetMyInfo()->GetPeerId();
    for (const std::shared_ptr<P2PPeerAd>& peerAd : peerAds)
        if (!(peerAd->GetPeerId() == self))
            leaseClient->AddLeaseServer(std::make_shared<P2PLeasePlayer>(peerAd->GetPeerId(), peerAd->GetPeerId()));
}

// The returned copy keeps the lease client alive for the caller even if Stop drops the member
// meanwhile. Null means not running, and callers must test for it.
std::shared_ptr<P2PLeaseClient> P2PRelayClient::_GetLeaseClient()
{
    TSMutex::ScopedLock lock(_mutex);
    return _running ? _leaseClient : nullptr;
}

// Queues a single run, not a repeating one; ThreadPoolCallback calls this again at its end, so the
// period counts from the end of one check to the next. apr_time_now is in microseconds, so the
// period added to it has to be as well.
void P2PRelayClient::_ScheduleCheck()
{
    std::shared_ptr<P2PRelayClient> self = weak_from_this().lock();
    if (!self)
        return;
    _accessPoint->GetThreadPool()->AddTask(ThreadPoolTask(
        kTaskPriority, apr_time_now() + TTimings::get(TTimings::P2PRelayClientCheckPeriod), self, nullptr));
}
