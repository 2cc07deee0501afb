/*
 * Chooses who takes each outgoing message and builds the TCP connections, accepted or dialled,
 * that bring received data in. Accepted sockets pass through _ProcessNewSocket and outgoing ones
 * start in CreateTCPConnection; both share one pollset and one data pool, feed _incomingQueue and
 * are registered with the connections monitor. Objects come from Create, because the constructor
 * leaves the three managers empty. _mutex covers the listening socket, the proxy settings and the
 * routing in Send, up to the moment a single peer is handed its message.
 */
#include "transport/tcptransport.h"

#include "base/threadpool.h"
#include "base/ttimings.h"
#include "core/p2paccesspoint.h"
#include "core/p2pmessage.h"
#include "core/p2pmyinfo.h"
#include "core/p2ppeer.h"
#include "core/p2ppeermanager.h"
#include "core/p2puser.h"
#include "core/p2pusermanager.h"
#include "core/tdeadlockdetectormanager.h"
#include "log/p2plog.h"
#include "log/tassert.h"
#include "services/p2ppeerad.h"
#include "services/p2prdv.h"
#include "transport/catchalloutgoingqueuemanager.h"
#include "transport/incomingconnectionmanager.h"
#include "transport/incomingmessagequeuemanager.h"
#include "transport/p2pincomingmessagequeue.h"
#include "transport/p2pmessagedeliverymanager.h"
#include "transport/p2pnetworkconnectionlistmonitor.h"
#include "transport/socketpollset.h"
#include "transport/tcpconection.h"
#include "transport/tcpsocket.h"
#include "transport/unabletocreatesocketexception.h"

#include <arpa/inet.h>

#include <list>
#include <optional>

std::atomic<bool> TCPTransport::_allowLocalAddresses{false};

std::shared_ptr<TCPTransport> TCPTransport::Create(const std::shared_ptr<P2PAccessPoint>& accessPoint)
{
    // The constructor is protected, so std::make_shared could not call it.
    std::shared_ptr<TCPTransport> transport(new TCPTransport(accessPoint));
    LOG4CXX_INFO(transport->_logger, "Created new TCPTransport");
    transport->_self = transport;
    // The managers take a shared pointer to the transport, which does not exist while the
    // constructor runs; that is why they are made here.
    transport->_catchAllManager = CatchAllOutgoingQueueManager::Create(transport, accessPoint);
    transport->_incomingConnectionManager = IncomingConnectionManager::Create(transport, accessPoint);
    transport->_incomingMessageQueueManager = IncomingMessageQueueManager::Create(transport, accessPoint);
    transport->_incomingQueue->Add(transport->_incomingMessageQueueManager);
    return transport;
}

// Members are initialised in the order the class declares them, whatever the order written here:
// _mutex has to stay declared before _deadlockUnit, which registers it. The pollset and the
// monitor use the access point's pool, while received data has a pool of its own.
TCPTransport::TCPTransport(const std::shared_ptr<P2PAccessPoint>& accessPoint)
    : _logger(getLogger("Zorbel.P2P.NetworkLayer.TCPTransport")),
      _accessPoint(accessPoint),
      _pollset(SocketPollset::Create(accessPoint->GetThreadPool())),
      _mutex(std::make_shared<TSMutex>("TCP Transport Mutex")),
      _deadlockUnit(TDeadlockDetectorManager::GetInstance()->Register(_mutex, "TCP Transport _mutex")),
      _incomingQueue(std::make_shared<P2PIncomingMessageQueue>()),
      _connectionsMonitor(P2PNetworkConnectionListMonitor::Create(accessPoint->GetThreadPool())),
      _incomingDataThreadPool(std::make_shared<ThreadPool>(0, 5))
{
    _connectionsMonitor->Start();
}

// An explicit Stop() may have come first, so every step in Stop() has to bear being run twice. The
// connections monitor is stopped only here, not by Stop().
TCPTransport::~TCPTransport()
{
    _connectionsMonitor->Stop();
    Stop();
}

// Sources of work go first: the listening socket, then the accepted connections, and only then the
// pool that handles their data.
void TCPTransport::Stop()
{
    StopListening();
    // Empty when Create failed before making it; the destructor still comes through here.
    if (_incomingConnectionManager)
        _incomingConnectionManager->Stop();
    LOG4CXX_INFO(_logger, "Terminating IncomingDataThreadPool");
    _incomingDataThreadPool->ClearQueue();
    _incomingDataThreadPool->Stop();
    LOG4CXX_INFO(_logger, "Finished terminating IncomingDataThreadPool");
    // The buckets' polls end now rather than at their time-out: the access
    // point's pool, which runs them, is stopped next and joins its workers.
    _pollset->Stop();
}

void TCPTransport::SetAllowLocalAddresses(bool allow)
{
    _allowLocalAddresses = allow;
}

// Judges the text alone, without resolving names: first as IPv4, then as IPv6, then against the
// literal names.
bool TCPTransport::IsLocalAddress(const std::string& host)
{
    in_addr v4{};
    if (inet_pton(AF_INET, host.c_str(), &v4) == 1) {
        const uint32_t address = ntohl(v4.s_addr);
        return (address >> 24) == 127 || (address >> 16) == 0xa9fe || address == 0;
    }
    in6_addr v6{};
    if (inet_pton(AF_INET6, host.c_str(), &v6) == 1)
        return IN6_IS_ADDR_LOOPBACK(&v6) || IN6_IS_ADDR_LINKLOCAL(&v6) || IN6_IS_ADDR_UNSPECIFIED(&v6);
    // Reached only by text that neither parser took. An empty host counts as local, so an
    // advertisement without one is not dialled.
    return host == "localhost" || host.empty();
}

bool TCPTransport::Send(const std::shared_ptr<P2PMessage>& message)
{
    return Send(message, TTimings::get(TTimings::P2PMessageLifetime), 0);
}

// True means that a peer, a user or the catch-all queue took the message, not that it was
// delivered. False means there was no destination, or that the manager needed for the route is
// absent.
bool TCPTransport::Send(const std::shared_ptr<P2PMessage>& given, int64_t lifetime, int64_t holdUntil)
{
    // Held in an optional so that the peer route can release it early; the other routes keep it
    // until they return. The copies sent below lock it again on the same thread, so the mutex must
    // be re-entrant.
    std::optional<TSMutex::ScopedLock> lock(std::in_place, _mutex);
    std::shared_ptr<P2PMessage> message = given;
    if (message->Source().GetPeerId().IsUnknownId()) {
        LOG4CXX_DEBUG(_logger, "Asked to send message but source peer Id is not set, setting to current");
        message->Source().SetPeerId(_accessPoint->GetMyInfo()->GetPeerId());
    }
    // The expiry set next lands on this copy for a received message, but on the caller's own
    // object for one that was already outgoing.
    if (message->IsIncoming())
        message = message->CloneAsOutgoing();
    message->SetExpirationTime(apr_time_now() + lifetime);
    // Read in place: nothing changes the message before it is queued.
    const P2PPeerId& peerId = message->Destination().GetPeerId();
    // A peer id wins over a user id when both are set.
    if (!peerId.IsUnknownId()) {
        std::shared_ptr<P2PPeerManager> peerManager = _accessPoint->GetPeerManager();
        if (!peerManager)
            return false;
        std::shared_ptr<P2PPeer> peer = peerManager->GetPeer(peerId);
        // The peer may write at once: no other sender waits for that.
        lock.reset();
        peer->QueueMessage(message);
        return true;
    }
    // A copy: sending to the user's peers may change the message's destination.
    const P2PUserId userId = message->Destination().GetUserId();
    if (userId.IsUnknownId()) {
        LOG4CXX_WARN(_logger, "Asked to send a message without destination, dropped");
        message->SetDropped(message);
        return false;
    }
    bool sent = false;
    if (std::shared_ptr<P2PUserManager> userManager = _accessPoint->GetUserManager()) {
        std::shared_ptr<P2PUser> user;
        // A known user costs no lookup. Otherwise LookUpUser only says whether it succeeded, and
        // the second FindUser fills in the user.
        if (userManager->FindUser(userId, user) ||
            (userManager->LookUpUser(userId) && userManager->FindUser(userId, user)))
            // A user whose last peer went between the two calls takes
            // nothing: the message then waits in the catch-all queue.
            sent = user->SendMessage(message);
    }
    std::shared_ptr<P2PRdv> rdv = _accessPoint->GetRdv();
    std::list<P2PPeerId> peerIds;
    // Runs even when the user object already took the message. With two peer ids found, two copies
    // go out; each names a peer and no longer asks for all peers, so the nested Send takes the
    // peer route and goes no deeper. The copies get the default lifetime, not the one passed in.
    if (message->GetDeliverToAllPeers() && rdv && rdv->FindPeerIdsOfUser(userId, peerIds)) {
        for (const P2PPeerId& each : peerIds) {
            std::shared_ptr<P2PMessage> copy = message->CloneAsOutgoing();
            copy->SetDeliverToAllPeers(false);
            copy->Destination().SetUserId(P2PUserId());
            copy->Destination().SetPeerId(each);
            Send(copy);
            sent = true;
        }
    }
    if (sent)
        return true;
    if (!_catchAllManager)
        return false;
    _catchAllManager->Queue(message,
                            holdUntil != 0 ? holdUntil : apr_time_now() + TTimings::get(TTimings::P2PCatchAllHold));
    return true;
}

// Returns 0, with nothing sent, when there is no delivery manager. Any other id says that tracking
// has begun.
UniqueMessageId TCPTransport::SendWithReceipt(const std::shared_ptr<P2PMessage>& message,
                                              const std::shared_ptr<MessageTrackerCallbackInterface>& tracker,
                                              int32_t timeoutSeconds)
{
    std::shared_ptr<P2PMessageDeliveryManager> deliveryManager = _accessPoint->GetDeliveryManager();
    if (!deliveryManager)
        return 0;
    // Widened before multiplying: 30 seconds are 30000000 microseconds, but a 32-bit product would
    // overflow from 2148 seconds on.
    const int64_t deadline = apr_time_now() + TTimings::scaled(static_cast<int64_t>(timeoutSeconds) * 1000000);
    // Tracked and marked before sending, because the peer may write at once and a quick receipt
    // must find its tracker.
    const UniqueMessageId id = deliveryManager->TrackMessage(deadline, tracker);
    message->SetReceiptId(id);
    Send(message);
    return id;
}

void TCPTransport::SetProxy(const Hostname& host, const Port& port, int sendHostHeader,
                            const std::string& extraHeaderLine)
{
    TSMutex::ScopedLock lock(_mutex);
    _accessPoint->GetMyInfo()->SetProxy(host, port, sendHostHeader, extraHeaderLine);
}

void TCPTransport::ClearProxy()
{
    TSMutex::ScopedLock lock(_mutex);
    _accessPoint->GetMyInfo()->ClearProxy();
}

void TCPTransport::DropAllConnections()
{
    _connectionsMonitor->DropAllConnections();
}

std::shared_ptr<NetworkConnection> TCPTransport::_ProcessNewSocket(const std::shared_ptr<TCPSocket>& socket)
{
    LOG4CXX_TRACE(_logger, "Starting _ProcessNewSocket");
    std::shared_ptr<TCPConection> connection =
        TCPConection::Create(_incomingDataThreadPool, _pollset, _accessPoint->GetMyInfo(), socket);
    // The queue is attached before the handshake starts, so that nothing received early is missed.
    connection->Add(_incomingQueue);
    connection->_StartConnection();
    _connectionsMonitor->AddNetworkConnection(connection);
    return connection;
}

std::shared_ptr<NetworkConnection> TCPTransport::CreateTCPConnection(const std::shared_ptr<P2PPeerAd>& peerAd)
{
    if (!peerAd)
        return nullptr;
    // The host comes from an advertisement; a loopback or link-local one would lead back to this
    // machine or its own link instead of to that peer.
    if (!_allowLocalAddresses && IsLocalAddress(peerAd->GetHostname().GetHost())) {
        LOG4CXX_DEBUG(_logger, "Not connecting to a local address advertised by " << peerAd->GetPeerId().ToString());
        return nullptr;
    }
    LOG4CXX_TRACE(_logger, "CreateTCPConnection " << peerAd->GetPeerId().ToString() << " "
                                                  << peerAd->GetHostname().ToString() << " "
                                                  << peerAd->GetPort().GetNumber());
    std::shared_ptr<TCPConection> connection =
        TCPConection::Create(_incomingDataThreadPool, _pollset, _accessPoint->GetMyInfo(), peerAd->GetHostname(),
                             peerAd->GetPort(), peerAd->GetPeerId());
    _connectionsMonitor->AddNetworkConnection(connection);
    connection->Add(_incomingQueue);
    return connection;
}

bool TCPTransport::SetListeningSocket(const std::shared_ptr<TCPSocket>& newSocket)
{
    TASSERT(_logger, newSocket->IsActive());
    TSMutex::ScopedLock lock(_mutex);
    // Old and new socket are exchanged under one lock, so no other caller sees both or starts a
    // third in between.
    _StopListening();
    _listeningSocket = newSocket;
    _listeningSocket->Add(_incomingConnectionManager);
    return true;
}

bool TCPTransport::StartListening(const Port& port)
{
    TSMutex::ScopedLock lock(_mutex);
    // The old socket goes before the new one binds, so listening again on the same port does not
    // collide with itself. If the new bind fails, nothing is listening afterwards.
    _StopListening();
    if (_Listen(port))
        return true;
    P2PLog(_logger, 4, "Unable to start listening on port %i", port.GetNumber());
    return false;
}

bool TCPTransport::StopListening()
{
    TSMutex::ScopedLock lock(_mutex);
    _StopListening();
    return true;
}

// The caller holds _mutex. Does nothing when no socket is set, so it can be repeated.
void TCPTransport::_StopListening()
{
    if (!_listeningSocket)
        return;
    // Detached first, so the manager is not told about a socket being torn down.
    _listeningSocket->Remove(_incomingConnectionManager);
    _listeningSocket->DestroySocket();
    _listeningSocket.reset();
}

// The caller holds _mutex and has called _StopListening. On either failure _listeningSocket ends
// up empty: a throwing Create never assigns it, and a failed bind resets it. A set socket
// therefore means one that listens.
bool TCPTransport::_Listen(const Port& port)
{
    try {
        _listeningSocket = TCPSocket::Create(_accessPoint->GetThreadPool(), _pollset,
                                             static_cast<uint16_t>(port.GetNumber()));
    } catch (const UnableToCreateSocketException& e) {
        P2PLog(_logger, 5, "Unable to listed on port %i error %s", port.GetNumber(), e.what());
        return false;
    }
    if (_listeningSocket->BindAndListen(TCPSocket::kListenBacklog)) {
        _listeningSocket->Add(_incomingConnectionManager);
        return true;
    }
    _listeningSocket->DestroySocket();
    _listeningSocket.reset();
    return false;
}

size_t TCPTransport::GetCatchAllCount()
{
    return _catchAllManager ? _catchAllManager->Size() : 0;
}

size_t TCPTransport::GetPendingConnectionCount()
{
    return _incomingConnectionManager ? _incomingConnectionManager->GetPendingCount() : 0;
}

size_t TCPTransport::GetWelcomedConnectionCount()
{
    return _incomingConnectionManager ? _incomingConnectionManager->GetWelcomedCount() : 0;
}

size_t TCPTransport::GetHeldCount()
{
    return _incomingMessageQueueManager ? _incomingMessageQueueManager->GetHeldCount() : 0;
}

void TCPTransport::RecheckHeldMessages(const P2PPeerId& peerId)
{
    if (_incomingMessageQueueManager)
        _incomingMessageQueueManager->RecheckHeld(peerId);
}
