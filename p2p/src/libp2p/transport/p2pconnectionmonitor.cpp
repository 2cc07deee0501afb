/*
 * Keeps the peer listening, follows its internet connection and its own address, and switches it
 * between relay server and relay client by the outcome of a STUN test. Start makes the first
 * attempt to listen and posts the first run; each run of ThreadPoolCallback does one round of
 * checks and posts its successor, until one finds _active cleared by Stop. _mutex guards the start
 * and stop state, the provided host and port and the attempts to listen. The checks themselves run
 * outside it, as they may take long.
 */
#include "transport/p2pconnectionmonitor.h"

#include "base/threadpool.h"
#include "base/ttimings.h"
#include "core/p2paccesspoint.h"
#include "core/tdeadlockdetectormanager.h"
#include "platform/tconnectionstate.h"
#include "services/p2prelayclient.h"
#include "services/p2prelayserver.h"
#include "transport/p2plocalnetwork.h"
#include "transport/p2pstunclient.h"
#include "transport/tcpsocket.h"
#include "transport/tcptransport.h"
#include "transport/unabletocreatesocketexception.h"

#include <apr_time.h>

#include <vector>

namespace {
const int kRelayServerLeases = 3;
// Also the first of the candidates below: a peer without a provided port that gets 443 can qualify
// as relay server, one that falls back to 80 cannot.
const uint32_t kRelayServerPort = 443;
// Tried in this order when no port is provided, then kRandomCandidates random ones.
const uint16_t kWellKnownPorts[] = {443, 80, 8080};
// With the three well-known ports this makes at most 23 tries in one call of _ListenOnCandidate.
const int kRandomCandidates = 20;

// Only an address of this machine alone limits where the library listens.
bool isLoopbackHost(const std::string& host)
{
    // compare looks at no more characters than the host has, so a short or empty host just yields
    // false.
    return host.compare(0, 4, "127.") == 0 || host == "localhost";
}
}

std::shared_ptr<P2PConnectionMonitor> P2PConnectionMonitor::Create(const std::shared_ptr<P2PAccessPoint>& accessPoint)
{
    std::shared_ptr<P2PConnectionMonitor> made(new P2PConnectionMonitor(accessPoint));
    // Start and _PostNext lock _self to give the pool an owner for the task, so the monitor must
    // be held by a shared pointer.
    made->_self = made;
    return made;
}

P2PConnectionMonitor::P2PConnectionMonitor(const std::shared_ptr<P2PAccessPoint>& accessPoint)
    : _counter("P2PConnectionMonitor"),
      _logger(getLogger("Zorbel.P2P.NetworkLayer.P2PConnectionMonitor")),
      _accessPoint(accessPoint),
      _mutex(std::make_shared<TSMutex>("P2PConnectionMonitorMutex")),
      _deadlockRegistration(TDeadlockDetectorManager::GetInstance()->Register(_mutex, "Connection Monitor _mutex")),
      _ipCheckCounter(TTimings::get(TTimings::P2PAddressCheckPeriod)),
      _natCheckCounter(TTimings::get(TTimings::P2PNatTestShortInterval),
                       TTimings::get(TTimings::P2PNatTestLongInterval))
{
}

// Read at the next attempt to listen, so a socket already listening stays where it is. The address
// check picks the new host up at its next turn when _checkPublicAddress is off.
void P2PConnectionMonitor::SetProvidedHost(const std::string& host)
{
    TSMutex::ScopedLock lock(_mutex);
    _providedHost = Hostname(host, Hostname::Tcp);
}

void P2PConnectionMonitor::SetProvidedPort(const Port& port)
{
    TSMutex::ScopedLock lock(_mutex);
    _providedPort = port;
    // A flag of its own, since port 0 is a valid choice that asks the system for a free port and
    // so cannot stand for "none provided".
    _hasProvidedPort = true;
}

void P2PConnectionMonitor::Start()
{
    TSMutex::ScopedLock lock(_mutex);
    // A second chain of runs would test and listen twice.
    if (_active) {
        LOG4CXX_DEBUG(_logger, "Already started");
        return;
    }
    _stunClient = std::make_shared<P2PStunClient>();
    _active = true;
    // A peer without a listening port still connects out; the runs try
    // again, and the advertisement waits for the port.
    _listening = _ChooseListeningPort();
    // The run takes _mutex first, so on its pool thread it waits until Start has set everything
    // and let go.
    _accessPoint->GetThreadPool()->AddTask(ThreadPoolTask(127, apr_time_now(), _self.lock(), nullptr));
}

// RemoveTasks takes out the waiting run. One already past its locked part works on with its own
// copies of _active and the STUN client and posts one more run, which finds _active false and ends
// the chain.
void P2PConnectionMonitor::Stop()
{
    TSMutex::ScopedLock lock(_mutex);
    _stunClient.reset();
    _active = false;
    _accessPoint->GetThreadPool()->RemoveTasks(this);
}

// May throw UnableToCreateSocketException; both callers catch it and treat it as a failed try.
std::shared_ptr<TCPSocket> P2PConnectionMonitor::_CreateListeningSocket(TCPTransport& transport, uint16_t port,
                                                                        const std::string& bindHost)
{
    return TCPSocket::Create(_accessPoint->GetThreadPool(), transport.GetSocketPollset(), port, bindHost);
}

// Called with _mutex held, as it reads the provided host and port. False leaves _listening unset,
// and the next run tries again.
bool P2PConnectionMonitor::_ChooseListeningPort()
{
    std::shared_ptr<TCPTransport> transport = _accessPoint->GetTransport();
    if (!transport) {
        LOG4CXX_ERROR(_logger, "No transport to listen for");
        return false;
    }
    const std::string bindHost = isLoopbackHost(_providedHost.GetHost()) ? _providedHost.GetHost() : "";
    // A provided port is the only one tried: if it is busy, the peer does not fall back to the
    // candidates but waits for a later run.
    return _hasProvidedPort ? _ListenOnProvidedPort(*transport, bindHost) : _ListenOnCandidate(*transport, bindHost);
}

bool P2PConnectionMonitor::_ListenOnProvidedPort(TCPTransport& transport, const std::string& bindHost)
{
    std::shared_ptr<TCPSocket> socket;
    try {
        socket = _CreateListeningSocket(transport, static_cast<uint16_t>(_providedPort.GetNumber()), bindHost);
    } catch (const UnableToCreateSocketException& e) {
        _TellListenFailure(std::string("Unable to create socket ") + e.what());
        return false;
    }
    if (!socket->BindAndListen(TCPSocket::kListenBacklog)) {
        _TellListenFailure("Unable to listen to provided port " + std::to_string(_providedPort.GetNumber()));
        socket->DestroySocket();
        return false;
    }
    // The port listened on: the provided one, or the free one that 0 took.
    _accessPoint->GetMyInfo()->SetPort(Port(socket->GetLocalPort()));
    // The port is set in the peer's information before the transport gets the socket, and the
    // transport's answer decides whether the peer counts as listening.
    return transport.SetListeningSocket(socket);
}

bool P2PConnectionMonitor::_ListenOnCandidate(TCPTransport& transport, const std::string& bindHost)
{
    std::vector<uint16_t> candidates(std::begin(kWellKnownPorts), std::end(kWellKnownPorts));
    // A random port may repeat an earlier candidate; that costs one more failed try and nothing
    // else.
    for (int i = 0; i < kRandomCandidates; ++i)
        candidates.push_back(GetRandomPort());
    for (uint16_t port : candidates) {
        std::shared_ptr<TCPSocket> socket;
        try {
            socket = _CreateListeningSocket(transport, port, bindHost);
        } catch (const UnableToCreateSocketException& e) {
            LOG4CXX_DEBUG(_logger, "Received exception while trying to pick a port, will try another port but this "
                                   "might indicate a problem "
                                       << e.what());
            continue;
        }
        if (!socket->BindAndListen(TCPSocket::kListenBacklog)) {
            LOG4CXX_TRACE(_logger, "Port " << port << " is busy, unable to listen");
            socket->DestroySocket();
            continue;
        }
        LOG4CXX_INFO(_logger, "Selected port " << port << " for listening");
        transport.SetListeningSocket(socket);
        _accessPoint->GetMyInfo()->SetPort(Port(port));
        return true;
    }
    _TellListenFailure("Unable to select a listening port");
    return false;
}

// Attempts repeat with every run while the peer is not listening, so only the first failure is
// logged as fatal and the later ones at debug level. Nothing here resets the flag.
void P2PConnectionMonitor::_TellListenFailure(const std::string& text)
{
    if (_listenFailureTold) {
        LOG4CXX_DEBUG(_logger, text);
        return;
    }
    _listenFailureTold = true;
    LOG4CXX_FATAL(_logger, text);
}

void P2PConnectionMonitor::ThreadPoolCallback()
{
    bool active = false;
    // A copy, so that a Stop during the round cannot destroy the client while a test uses it.
    std::shared_ptr<P2PStunClient> stunClient;
    {
        TSMutex::ScopedLock lock(_mutex);
        active = _active;
        stunClient = _stunClient;
        if (active && !_listening) {
            _listening = _ChooseListeningPort();
            if (_listening)
                LOG4CXX_INFO(_logger,
                             "Listening on port " << _accessPoint->GetMyInfo()->GetPort().GetNumber() << " now");
        }
    }
    // Without a client only the NAT test is left out; the other checks of an active monitor still
    // run.
    if (!stunClient)
        LOG4CXX_ERROR(_logger, "Stun client does not exist");
    if (!active)
        return;

    const bool connected = TConnectionState::isConnected();
    const bool changed = connected != _connected;
    if (changed)
        _OnConnectivityChange(connected, stunClient);

    // The counter is asked only while connected, so rounds spent offline do not use up its turn.
    // It comes before _CheckAddress, which thus looks the address up only when due.
    const bool addressChanged = connected && _ipCheckCounter.CheckAndAdvance() && _CheckAddress();
    // A new address deserves a new NAT test at once.
    if (addressChanged)
        _natCheckCounter.Reset();
    if (connected && _automaticRelaySelection && stunClient && _natCheckCounter.CheckAndAdvance())
        _TestNatType(*stunClient);
    // Comes after the relay switch, and also tells of a new address while the connection stayed
    // up; observers then get the same value of connected as before.
    if (changed || addressChanged)
        _TellObservers(connected);
    _connected = connected;
    // Posted last, so a run and its successor do not overlap. The period counts from the end of a
    // round: one that takes 5 seconds puts the next start 5 seconds later than the period alone
    // would.
    _PostNext();
}

void P2PConnectionMonitor::_OnConnectivityChange(bool connected, const std::shared_ptr<P2PStunClient>& stunClient)
{
    // Nothing to restart here: the counters were reset when the connection was lost, so this same
    // round goes on to both checks.
    if (connected) {
        LOG4CXX_INFO(_logger, "Detected connection to internet");
        return;
    }
    LOG4CXX_INFO(_logger, "Lost connection to internet");
    // Both checks run as soon as the connection is back.
    _ipCheckCounter.Reset();
    _natCheckCounter.Reset();
    // With automatic selection off, the relay parts are left as they were set.
    if (!_automaticRelaySelection)
        return;
    if (std::shared_ptr<P2PRelayClient> relayClient = _accessPoint->GetRelayClient())
        relayClient->Stop();
    if (std::shared_ptr<P2PRelayServer> relayServer = _accessPoint->GetRelayServer())
        relayServer->Stop();
    // _TestNatType acts only on a type that differs from the one before. If the old type were
    // kept, finding it again after the reconnection would leave the relay parts stopped above as
    // they are.
    if (stunClient)
        stunClient->ResetNatType();
}

// With _checkPublicAddress on, the host is looked up whatever was provided. With it off, a
// provided host is taken as it stands and an empty one leads to the same lookup. The lock covers
// the copy only, not the lookup.
bool P2PConnectionMonitor::_GetCurrentHost(Hostname& host)
{
    if (!_checkPublicAddress) {
        TSMutex::ScopedLock lock(_mutex);
        host = _providedHost;
    }
    // A listening port given without a host leaves the host to be found, as
    // when nothing is given: else the address check fails every time.
    if (_checkPublicAddress || host.GetHost().empty())
        return GetLocalIpv4Address(host);
    return true;
}

bool P2PConnectionMonitor::_CheckAddress()
{
    Hostname current;
    if (!_GetCurrentHost(current)) {
        LOG4CXX_WARN(_logger, "Unable to retrieve current IP address");
        // A failed lookup counts as no change: the peer keeps its last known address and observers
        // are not told.
        return false;
    }
    // Built anew from the host alone, in the form that is stored below, so other parts of the
    // looked-up value cannot pass for a change of address.
    const Hostname now(current.GetHost(), Hostname::Tcp);
    std::shared_ptr<P2PMyInfo> myInfo = _accessPoint->GetMyInfo();
    const Hostname before = myInfo->GetHostname();
    if (now == before)
        return false;
    LOG4CXX_INFO(_logger, "Peer IP changed from " << before.ToString() << " to " << now.ToString());
    myInfo->SetHostname(now);
    return true;
}

// Decides from its arguments alone. An open peer on port 443 qualifies at once with
// checkPublicAddress off; with it on, the host seen by STUN must also equal its own, ports aside.
// On port 8080 the answer is no, and an empty own host fails even against an empty mapped one.
bool P2PConnectionMonitor::ShouldBecomeRelayServer(bool open, const Port& ownPort, bool checkPublicAddress,
                                                   const Hostname& mappedAddress, const Hostname& ownAddress)
{
    if (!open || ownPort.GetNumber() != kRelayServerPort)
        return false;
    return !checkPublicAddress ||
           (!ownAddress.GetHost().empty() && mappedAddress.GetHost() == ownAddress.GetHost());
}

void P2PConnectionMonitor::_TestNatType(P2PStunClient& stunClient)
{
    LOG4CXX_INFO(_logger, "Starting STUN NAT detection");
    // Read before the detection, which renews the type the client holds.
    const StunNatType before = stunClient.GetNatType();
    const StunNatType now = stunClient.DetectNatType(true);
    // The same type found again leaves a running relay server or client undisturbed. The own host
    // compared below is current, as the address check comes earlier in the round.
    if (now != before) {
        std::shared_ptr<P2PMyInfo> myInfo = _accessPoint->GetMyInfo();
        std::shared_ptr<P2PRelayServer> relayServer = _accessPoint->GetRelayServer();
        std::shared_ptr<P2PRelayClient> relayClient = _accessPoint->GetRelayClient();
        if (ShouldBecomeRelayServer(stunClient.IsOpen(), myInfo->GetPort(), _checkPublicAddress,
                                    stunClient.GetStunAddress().GetHostname(), myInfo->GetHostname())) {
            LOG4CXX_INFO(_logger, "Open connection to the internet, becoming relay server");
            if (relayServer)
                relayServer->Start(kRelayServerLeases);
            if (relayClient)
                relayClient->Stop();
        } else {
            LOG4CXX_INFO(_logger, "Behind a NAT or unable to detect status, starting relay client");
            if (relayServer)
                relayServer->Stop();
            if (relayClient)
                relayClient->Start();
        }
    }
    // Set after every test, changed type or not: a usable result slows the tests down, a failed
    // one has them repeated sooner.
    if (stunClient.HasUsableNatType())
        _natCheckCounter.UseLongInterval();
    else
        _natCheckCounter.UseShortInterval();
}

// Runs on the pool thread without _mutex, so an observer may call Stop or the setters from its
// callback. Entries whose observer can no longer be had are skipped.
void P2PConnectionMonitor::_TellObservers(bool connected)
{
    for (auto it = CreateIterator(); !it->IsDone(); it->Next()) {
        std::shared_ptr<NetworkConnectionStatusInterface> observer;
        if (it->Get(observer))
            observer->OnNetworkConnectionStatusChange(connected);
    }
}

void P2PConnectionMonitor::_PostNext()
{
    _accessPoint->GetThreadPool()->AddTask(ThreadPoolTask(
        127, apr_time_now() + TTimings::get(TTimings::P2PConnectionMonitorPeriod), _self.lock(), nullptr));
}
