/*
 * Builds one peer and controls its life. The constructor settles the peer id, registers the
 * database schema under it and creates the components, which find one another through a shared
 * access point. The caller then sets a certificate and the primary user id and calls Start, which
 * adds the HTTP bridge on its first run and starts the services. Two flags mark the stages:
 * _initMyInfo once the components exist, _initialized once the first Start has passed its checks;
 * methods assert the one they need. Stop works once, and the destructor calls it if the owner did
 * not.
 */
#include "core/p2ppublicinterface.h"

#include "base/threadpool.h"
#include "base/tmemoryprofiler.h"
#include "base/ttimings.h"
#include "base/tuuid.h"
#include "core/p2paccesspoint.h"
#include "core/p2ppeermanager.h"
#include "core/p2pusermanager.h"
#include "core/tdeadlockdetectormanager.h"
#include "database/tdatabasemgr.h"
#include "log/tassert.h"
#include "services/p2pgls.h"
#include "services/p2ppeerad.h"
#include "services/p2prdv.h"
#include "services/p2prelayclient.h"
#include "services/p2prelayserver.h"
#include "storage/p2pconfigurationtable.h"
#include "storage/p2userleaderlocatortable.h"
#include "transport/p2pconnectionmonitor.h"
#include "transport/p2phttptransportbridge.h"
#include "transport/p2pmessagedeliverymanager.h"
#include "transport/p2pstunserverlist.h"
#include "transport/tcptransport.h"

#include <chrono>
#include <set>
#include <stdexcept>
#include <thread>

namespace {
// Names the database both when the table is opened and when LoadPeerId drops the instance, so the
// two must stay the same.
const char* const kConfigurationDb = "cfg";
// A locked or busy "cfg" gets this many tries, a retry period apart.
const int kPeerIdAttempts = 3;

// The separator is left out while the text is still empty, so ids A and B give "A, B" and an empty
// set gives an empty text.
std::string joined(const std::set<P2PUserId>& ids)
{
    std::string text;
    for (const P2PUserId& id : ids)
        text += (text.empty() ? "" : ", ") + id.ToString();
    return text;
}

// Resumes a paused pool however the start ends.
struct PauseGuard
{
    explicit PauseGuard(const std::shared_ptr<ThreadPool>& pool) : pool(pool) { pool->SetPaused(true); }
    ~PauseGuard() { pool->SetPaused(false); }
    std::shared_ptr<ThreadPool> pool;
};
}

P2PPublicInterface::P2PPublicInterface(TDatabaseMgr* databaseManager, bool keepPeerId)
    : _logger(getLogger("Zorbel.P2P.AbstractLayer.P2PPublicInterface")),
      _databaseManager(databaseManager),
      _keepPeerId(keepPeerId)
{
    Init();
}

P2PPublicInterface::~P2PPublicInterface()
{
    // A library left running would keep its pool and the deadlock
    // detector's watch on it.
    if (_initMyInfo && !_stopped)
        Stop();
}

void P2PPublicInterface::Init()
{
    // The flag is set as the last step below, so it stands for a complete set of components.
    if (_initMyInfo)
        return;
    TASSERT(_logger, _databaseManager);
    TMemoryProfiler::GetInstance();
    _accessPoint = std::make_shared<P2PAccessPoint>();

    P2PPeerId peerId;
    // Without keepPeerId the configuration database is not touched and every construction gets a
    // fresh id.
    if (!_keepPeerId) {
        peerId = GeneratePeerId();
    } else if (!LoadPeerId(peerId)) {
        // The throw leaves the constructor, so the destructor will not run and nothing else would
        // call Stop on this pool.
        _accessPoint->GetThreadPool()->Stop();
        throw std::runtime_error("The peer id could not be read");
    }
    // The id serves as the database name, so it has to be final before this point.
    _databaseManager->registerSchema(peerId.ToString(), P2UserLeaderLocatorTable::GetSchema());
    _accessPoint->GetMyInfo()->SetPeerId(peerId);
    _accessPoint->SetDatabaseManager(_databaseManager);

    // Each component is handed to the access point right after it is made, so those created later
    // can already reach it there. Keep that in mind when changing the order.
    _transport = TCPTransport::Create(_accessPoint);
    _accessPoint->SetTransport(_transport);
    _userManager = std::make_shared<P2PUserManager>(_accessPoint);
    _accessPoint->SetUserManager(_userManager);
    _peerManager = P2PPeerManager::Create(_accessPoint);
    _accessPoint->SetPeerManager(_peerManager);
    _rdv = P2PRdv::Create(_accessPoint);
    _accessPoint->SetRdv(_rdv);
    _gls = P2PGls::Create(_accessPoint);
    _accessPoint->SetGls(_gls);
    _relayServer = P2PRelayServer::Create(_accessPoint);
    _accessPoint->SetRelayServer(_relayServer);
    _relayClient = P2PRelayClient::Create(_accessPoint);
    _accessPoint->SetRelayClient(_relayClient);
    // Kept here and not set on the access point, so Start and Stop address the monitor by their
    // own calls.
    _connectionMonitor = P2PConnectionMonitor::Create(_accessPoint);
    _deliveryManager = P2PMessageDeliveryManager::Create(_accessPoint);
    _accessPoint->SetDeliveryManager(_deliveryManager);

    std::shared_ptr<ThreadPool> pool = _accessPoint->GetThreadPool();
    TMemoryProfiler::GetInstance()->StartDump(TTimings::get(TTimings::P2PMemoryDumpPeriod), pool);
    TMemoryProfiler::GetInstance()->ScheduleDump();
    // The detector runs from construction on, before any Start. That is why the destructor looks
    // at _initMyInfo and not at _initialized when it decides whether to stop.
    TDeadlockDetectorManager::GetInstance()->Init(pool);
    TDeadlockDetectorManager::GetInstance()->Start();
    _initMyInfo = true;
}

bool P2PPublicInterface::LoadPeerId(P2PPeerId& peerId)
{
    // With three attempts the sleep comes before the second and the third, so a database that
    // stays locked costs two retry periods, spent in the constructor's thread.
    for (int attempt = 1; attempt <= kPeerIdAttempts; ++attempt) {
        if (attempt > 1)
            std::this_thread::sleep_for(std::chrono::microseconds(TTimings::get(TTimings::P2PPeerIdReadRetry)));
        bool loaded = false;
        try {
            loaded = LoadPeerIdOnce(peerId);
        } catch (const std::exception& e) {
            // An exception counts as a failed attempt like a false result, so the loop goes on to
            // the next try.
            LOG4CXX_ERROR(_logger, "Unable to open the configuration database: " << e.what());
        }
        // Done after success as well as failure. The table was a local of LoadPeerIdOnce and is
        // gone by now, and a retry does not go on with the instance that failed.
        _databaseManager->dropInstance(kConfigurationDb);
        if (loaded)
            return true;
    }
    LOG4CXX_FATAL(_logger, "Unable to read or store the peer id in the configuration database, giving up");
    return false;
}

// True means the id is in the database, either read from it or just stored. On false peerId may
// already hold a generated id that was not stored, so the caller must not use it.
bool P2PPublicInterface::LoadPeerIdOnce(P2PPeerId& peerId)
{
    P2PConfigurationTable table(_databaseManager, kConfigurationDb);
    switch (table.GetPeerId(peerId)) {
    case P2PConfigurationTable::Lookup::Found:
        return true;
    case P2PConfigurationTable::Lookup::Failed:
        // Never a new identity for a passing failure: it would leave the
        // peer's database behind and make the peer another one.
        LOG4CXX_WARN(_logger, "Unable to read the peer id from the configuration database");
        return false;
    case P2PConfigurationTable::Lookup::Absent:
        break;
    }
    // Reached only when the lookup positively said that no id is stored.
    peerId = GeneratePeerId();
    if (table.SetPeerId(peerId))
        return true;
    LOG4CXX_ERROR(_logger, "Unable to store the new peer id " << peerId.ToString());
    return false;
}

P2PPeerId P2PPublicInterface::GeneratePeerId()
{
    return P2PPeerId(TUuid().toHex());
}

std::shared_ptr<P2PTransport> P2PPublicInterface::GetTransport()
{
    TASSERT(_logger, _initMyInfo);
    return _transport;
}

bool P2PPublicInterface::SetPeerCertificate(const char* bytes, size_t length)
{
    return _accessPoint->GetMyInfo()->SetPeerCertificate(bytes, length);
}

void P2PPublicInterface::SetPrimaryUserId(const P2PUserId& userId)
{
    // To be called before the first successful Start, which asserts that a primary user id is
    // present.
    TASSERT(_logger, !_initialized);
    _accessPoint->GetMyInfo()->SetPrimaryUserId(userId);
}

bool P2PPublicInterface::Start(const P2PHttpSendFunction& httpFunction)
{
    // Checked before anything is paused or created, so after a false result the caller can set the
    // certificate and call Start again.
    if (!_accessPoint->GetMyInfo()->GetPeerCertificate())
        return false;
    // No task of a starting component runs before all have started; a
    // broken precondition leaves the pool running all the same.
    PauseGuard paused(_accessPoint->GetThreadPool());
    // The bridge is made once; on a later call httpFunction is ignored and the first one stays in
    // use.
    if (!_initialized) {
        TASSERT(_logger, !_accessPoint->GetMyInfo()->GetPrimaryUserId().IsUnknownId());
        TASSERT(_logger, !_accessPoint->GetMyInfo()->GetPeerId().IsUnknownId());
        _httpBridge = P2PHttpTransportBridge::Create(_accessPoint, httpFunction);
        _accessPoint->SetHttpTransportBridge(_httpBridge);
        // Set after the asserts and the bridge, as the methods that assert _initialized count on
        // both.
        _initialized = true;
    }
    _connectionMonitor->Start();
    _rdv->Start();
    _gls->Start();
    _peerManager->Start();
    _deliveryManager->Start();
    return true;
}

std::shared_ptr<P2PGlobalListService> P2PPublicInterface::GetGlobalListService()
{
    TASSERT(_logger, _initialized);
    return _gls;
}

P2PUserId P2PPublicInterface::GetPrimaryUserId() const
{
    return _accessPoint->GetMyInfo()->GetPrimaryUserId();
}

P2PPeerId P2PPublicInterface::GetPeerId() const
{
    return _accessPoint->GetMyInfo()->GetPeerId();
}

// Needs no earlier Start, unlike AddUserId and RemoveUserId, which assert it.
void P2PPublicInterface::BecomeLeaderFor(const P2PUserId& userId)
{
    _accessPoint->GetMyInfo()->BecomeLeaderFor(userId);
}

void P2PPublicInterface::StopBeingLeaderFor(const P2PUserId& userId)
{
    _accessPoint->GetMyInfo()->StopBeingLeaderFor(userId);
}

bool P2PPublicInterface::Stop()
{
    if (_stopped)
        return true;
    // Set before the work and not reset, so a second call, or the destructor after an explicit
    // Stop, does nothing more.
    _stopped = true;
    // The detector was given the pool in Init, so it is stopped ahead of the services.
    TDeadlockDetectorManager::GetInstance()->Stop();
    _connectionMonitor->Stop();
    _accessPoint->StopAllServices();
    return true;
}

void P2PPublicInterface::AddUserId(const P2PUserId& userId)
{
    TASSERT(_logger, _initialized);
    _accessPoint->GetMyInfo()->AddUserId(userId);
}

void P2PPublicInterface::RemoveUserId(const P2PUserId& userId)
{
    TASSERT(_logger, _initialized);
    _accessPoint->GetMyInfo()->RemoveUserId(userId);
}

std::shared_ptr<P2PPeerAd> P2PPublicInterface::GetMyPeerAd()
{
    TASSERT(_logger, _initialized);
    return _accessPoint->GetMyInfo()->GetPeerAd();
}

std::shared_ptr<P2PConnectionMonitor> P2PPublicInterface::GetConnectionMonitor()
{
    TASSERT(_logger, _initialized);
    return _connectionMonitor;
}

bool P2PPublicInterface::IsRelayServerRunning()
{
    TASSERT(_logger, _initialized);
    return _relayServer->IsRunning();
}

bool P2PPublicInterface::IsRelayClientRunning()
{
    TASSERT(_logger, _initialized);
    return _relayClient->IsRunning();
}

void P2PPublicInterface::SetRelayServer(bool on, int maxLeases)
{
    TASSERT(_logger, _initialized);
    // A relay role chosen by hand ends the automatic choice, also when the role is being switched
    // off. SetRelayClient does the same, and neither turns it back on.
    _connectionMonitor->SetAutomaticRelaySelection(false);
    if (on)
        _relayServer->Start(maxLeases);
    else
        _relayServer->Stop();
}

void P2PPublicInterface::SetRelayClient(bool on)
{
    TASSERT(_logger, _initialized);
    _connectionMonitor->SetAutomaticRelaySelection(false);
    if (on)
        _relayClient->Start();
    else
        _relayClient->Stop();
}

void P2PPublicInterface::SetListeningAddress(const std::string& host, int port)
{
    // Asserts the earlier stage, so the address can be given before Start gets the monitor going.
    TASSERT(_logger, _initMyInfo);
    _connectionMonitor->SetProvidedHost(host);
    _connectionMonitor->SetProvidedPort(Port(static_cast<uint32_t>(port)));
    // The caller has named the host and port, so the check of the public address is switched off
    // along with it.
    _connectionMonitor->SetCheckPublicAddress(false);
}

std::string P2PPublicInterface::DumpStatus()
{
    // Goes through GetMyPeerAd and so asserts that Start has run. The ids, users and leader roles
    // shown are those in the peer's own advertisement.
    std::shared_ptr<P2PPeerAd> peerAd = GetMyPeerAd();
    std::set<P2PUserId> users;
    std::set<P2PUserId> leaderOf;
    peerAd->GetUserIds(users);
    peerAd->GetLeaderOf(leaderOf);
    std::string text = "Edge peer status\n";
    text += "PeerId: " + peerAd->GetPeerId().ToString() + "\n";
    text += "Users: " + joined(users) + "\n";
    text += "LeaderOf: " + joined(leaderOf) + "\n";
    // A running relay adds its own status text right after the "on" line; a stopped one gives just
    // the "off" line. The client part below follows the same pattern.
    if (_relayServer && _relayServer->IsRunning())
        text += "Relay Server - on\n" + _relayServer->GetStatus();
    else
        text += "Relay Server - off\n";
    if (_relayClient && _relayClient->IsRunning())
        text += "Relay Client - on\n" + _relayClient->GetStatus();
    else
        text += "Relay Client - off\n";
    return text;
}

void P2PPublicInterface::AddStunServer(const Hostname& host, const Port& port)
{
    // Goes to a static function, as do the setters below, so the setting belongs to the process
    // and not to this object's components.
    P2PStunServerList::Add(P2PStunAddress(host, port));
}

void P2PPublicInterface::SetThreadPoolMaxThreads(int maxThreads)
{
    P2PAccessPoint::SetThreadPoolMaxThreads(maxThreads);
}

void P2PPublicInterface::SetAllowLocalAddresses(bool allow)
{
    TCPTransport::SetAllowLocalAddresses(allow);
}

void P2PPublicInterface::SetHalfOpenLimits(const P2PHalfOpenLimits& limits)
{
    P2PHalfOpenLimits::Set(limits);
}
