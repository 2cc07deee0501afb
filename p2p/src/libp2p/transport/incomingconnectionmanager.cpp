#include "transport/incomingconnectionmanager.h"

#include "base/threadpool.h"
#include "base/tidletrim.h"
#include "base/ttimings.h"
#include "core/p2paccesspoint.h"
#include "core/p2ppeer.h"
#include "core/p2ppeermanager.h"
#include "core/tdeadlockdetectormanager.h"
#include "transport/networkconnection.h"
#include "transport/p2phalfopenlimits.h"
#include "transport/tcpconection.h"
#include "transport/tcpsocket.h"

#include <utility>

std::shared_ptr<TCPTransport::IncomingConnectionManager> TCPTransport::IncomingConnectionManager::Create(
    const std::weak_ptr<TCPTransport>& transport, const std::shared_ptr<P2PAccessPoint>& accessPoint)
{
    std::shared_ptr<IncomingConnectionManager> manager(new IncomingConnectionManager(transport, accessPoint));
    manager->_self = manager;
    return manager;
}

TCPTransport::IncomingConnectionManager::IncomingConnectionManager(const std::weak_ptr<TCPTransport>& transport,
                                                                   const std::shared_ptr<P2PAccessPoint>& accessPoint)
    : _logger(getLogger("Zorbel.P2P.NetworkLayer.IncomingConnectionsManager")),
      _mutex(std::make_shared<TSMutex>("IncomingConnectionManagerMutex")),
      _deadlockUnit(TDeadlockDetectorManager::GetInstance()->Register(_mutex, "IncomingConnectionManager _mutex")),
      _transport(transport),
      _accessPoint(accessPoint),
      _threadPool(std::make_shared<ThreadPool>(0, 5)),
      _pastBounds(TTimings::P2PHandshakeLogPeriod, {"connection"})
{
}

void TCPTransport::IncomingConnectionManager::_PostIfIdle()
{
    int32_t none = 0;
    if (_pendingTasks.compare_exchange_strong(none, 1))
        _threadPool->AddTask(ThreadPoolTask(127, apr_time_now(), _self.lock(), nullptr));
}

void TCPTransport::IncomingConnectionManager::OnSocketGotNewConnection(std::shared_ptr<TCPSocket> socket)
{
    LOG4CXX_DEBUG(_logger, "OnSocketGotNewConnection");
    if (!_Admit(socket))
        return;
    _newSockets.Push(socket);
    _PostIfIdle();
}

namespace {
P2PHalfOpenAdmission::Unread unreadOf(TCPSocket* socket)
{
    if (!socket)
        return P2PHalfOpenAdmission::Unread::End;
    switch (socket->PeekUnread()) {
    case TCPSocket::Unread::Nothing:
        return P2PHalfOpenAdmission::Unread::Nothing;
    case TCPSocket::Unread::Bytes:
        return P2PHalfOpenAdmission::Unread::Bytes;
    case TCPSocket::Unread::End:
        break;
    }
    return P2PHalfOpenAdmission::Unread::End;
}
}

bool TCPTransport::IncomingConnectionManager::_LivePlaces(apr_time_t now, const std::string* host)
{
    bool ended = false;
    for (size_t at = 0; at < _halfOpen.size();) {
        P2PHalfOpenAdmission::Place& place = _halfOpen[at];
        if (host && place.host != *host) {
            ++at;
            continue;
        }
        bool open = false;
        bool heard = false;
        if (const std::shared_ptr<TCPSocket> socket = place.socket.lock(); socket && socket->IsActive()) {
            const std::shared_ptr<TCPConection> connection = place.connection.lock();
            open = !place.made || (connection && connection->IsConnecting());
            heard = open && socket->Heard();
        }
        if (open) {
            // Its first bytes read (its welcome, waiting for the handshake's
            // turn on a busy pool or answered already): from now on it has
            // the hold to answer.
            if (heard && place.spoke == 0)
                place.spoke = now;
            ++at;
            continue;
        }
        // Through their handshake, failed, timed out or gone.
        _halfOpen[at] = std::move(_halfOpen.back());
        _halfOpen.pop_back();
        ended = true;
    }
    return ended;
}

bool TCPTransport::IncomingConnectionManager::_Admit(const std::shared_ptr<TCPSocket>& socket)
{
    P2PHalfOpenAdmission::Place newcomer;
    newcomer.host = socket->GetRemoteHost();
    newcomer.hostKey = P2PHalfOpenAdmission::KeyOf(newcomer.host);
    newcomer.key = socket.get();
    newcomer.socket = socket;
    const P2PHalfOpenLimits bounds = P2PHalfOpenLimits::Get();
    const P2PHalfOpenAdmission::Limits limits{bounds.total, bounds.perAddress,
                                              TTimings::get(TTimings::P2PWelcomedPlaceHold)};
    const apr_time_t now = apr_time_now();
    newcomer.since = now;
    std::shared_ptr<TCPSocket> displaced;
    P2PHalfOpenAdmission::Verdict verdict{};
    bool ended = false;
    {
        std::lock_guard<std::mutex> guard(_halfOpenMutex);
        // Those that ended only make the places look fuller: they are looked
        // for when the newcomer would not fit beside them.
        verdict = P2PHalfOpenAdmission::Room(_halfOpen, newcomer.host, limits);
        if (!verdict.admitted) {
            // Past its own address's bound only that address's places count.
            ended = _LivePlaces(now, verdict.fromHost >= limits.perAddress ? &newcomer.host : nullptr);
            verdict = P2PHalfOpenAdmission::Admit(_halfOpen, newcomer.host, now, limits, [&](size_t at) {
                return unreadOf(at == P2PHalfOpenAdmission::kNone ? socket.get()
                                                                  : _halfOpen[at].socket.lock().get());
            });
        }
        if (verdict.displaced != P2PHalfOpenAdmission::kNone) {
            displaced = _halfOpen[verdict.displaced].socket.lock();
            _halfOpen[verdict.displaced] = std::move(newcomer);
            ++_displaced;
        } else if (verdict.admitted) {
            _halfOpen.push_back(std::move(newcomer));
        } else {
            ++_refused;
        }
    }
    // The connection of a closed socket stops connecting and leaves the
    // pending list at the next pass: the newcomer's task makes one, and a
    // refusal does too when some had ended, rather than at the next period.
    if (displaced)
        _displacedSockets.Push(displaced);
    if (ended && !verdict.admitted)
        _PostIfIdle();
    if (!verdict.admitted)
        socket->DestroySocket();
    if (displaced || !verdict.admitted) {
        // The connections of a flood come and go on many threads, which leave
        // what they freed amid the heap: given back once the last has gone.
        TIdleTrim::instance().noteHeapChurn();
        _TellAdmissions(limits.total, limits.perAddress, verdict.fromHost);
    }
    return verdict.admitted;
}

void TCPTransport::IncomingConnectionManager::_TellAdmissions(size_t limit, size_t perAddress, size_t fromHost)
{
    _pastBounds.note([&](const TThrottledLine::Since& since) {
        // Noted again once its last connection has left (_SweepPending).
        _flooded = true;
        uint64_t displaced, refused;
        size_t held;
        {
            std::lock_guard<std::mutex> guard(_halfOpenMutex);
            displaced = std::exchange(_displaced, 0);
            refused = std::exchange(_refused, 0);
            held = _halfOpen.size();
        }
        LOG4CXX_WARN(_logger, "Connections past the bounds before their welcome handshake: "
                                  << displaced << " displaced an older one, which was closed, and " << refused
                                  << " were refused; " << held << " in their handshake (at most " << limit << "), "
                                  << fromHost << " of them from the latest one's address (at most " << perAddress
                                  << ")" << since);
    });
}

size_t TCPTransport::IncomingConnectionManager::GetWelcomedCount()
{
    std::lock_guard<std::mutex> guard(_halfOpenMutex);
    size_t welcomed = 0;
    for (const P2PHalfOpenAdmission::Place& place : _halfOpen)
        if (const std::shared_ptr<TCPConection> connection = place.connection.lock())
            welcomed += connection->_GetState() == TCPConection::WELCOME_RESPONSE_SENT;
    return welcomed;
}

void TCPTransport::IncomingConnectionManager::_Admitted(const std::shared_ptr<TCPSocket>& socket,
                                                        const std::shared_ptr<NetworkConnection>& connection)
{
    std::lock_guard<std::mutex> guard(_halfOpenMutex);
    for (P2PHalfOpenAdmission::Place& place : _halfOpen)
        if (!place.made && place.key == socket.get()) {
            place.connection = std::dynamic_pointer_cast<TCPConection>(connection);
            place.made = true;
            return;
        }
}

// The process must not end on it; listening again is the connection
// monitor's task.
void TCPTransport::IncomingConnectionManager::OnSocketClose()
{
    LOG4CXX_FATAL(_logger, "Listening socket had closed");
}

void TCPTransport::IncomingConnectionManager::OnIncomingMessage(std::shared_ptr<P2PMessage> message)
{
    LOG4CXX_DEBUG(_logger, "OnIncomingMessage called in IncomingConnectionManager, this indicates a possible error in "
                           "TCPConnection state handeling or things just happening too fast and new authenticated "
                           "connections are not handeled fast enough. If a lot of these messages are present the "
                           "result will be a slowdown in communication between peers by a few seconds but the "
                           "messages should still get through.");
}

void TCPTransport::IncomingConnectionManager::OnConnectionAuthenticated(std::shared_ptr<NetworkConnection> connection)
{
    _authenticatedConnections.Push(connection);
    _PostIfIdle();
}

void TCPTransport::IncomingConnectionManager::ThreadPoolCallback()
{
    for (int32_t waiting = _pendingTasks; waiting > 0 && !_pendingTasks.compare_exchange_weak(waiting, waiting - 1);) {
    }
    _CloseDisplaced();
    std::shared_ptr<TCPTransport> transport = _transport.lock();
    if (!transport)
        return;
    // The sockets that wait, a bounded number of them: what is left goes to
    // another task, which the pool's other workers may take meanwhile.
    size_t processed = 0;
    std::shared_ptr<TCPSocket> socket;
    for (size_t taken = 0; taken < kSocketsPerTask; ++taken, socket.reset()) {
        _CloseDisplaced();
        if (!_newSockets.TryPop(socket))
            break;
        // One whose place another took meanwhile is closed already.
        if (!socket->IsActive())
            continue;
        LOG4CXX_DEBUG(_logger, "Starting to process new socket");
        std::shared_ptr<NetworkConnection> connection = transport->_ProcessNewSocket(socket);
        _Admitted(socket, connection);
        connection->Add(_self.lock());
        _pendingConnections.PushBack(connection);
        ++processed;
        LOG4CXX_DEBUG(_logger, "Finished processing new socket");
    }
    if (processed == 0)
        LOG4CXX_TRACE(_logger, "IncomingConnectionManager tried to initialize a socket, but socket queue is empty");
    if (_newSockets.Size() > 0)
        _PostIfIdle();
    std::shared_ptr<NetworkConnection> authenticated;
    while (_authenticatedConnections.TryPop(authenticated)) {
        if (authenticated->IsConnected() && authenticated->IsValid()) {
            authenticated->Remove(_self.lock());
            if (std::shared_ptr<P2PPeerManager> peerManager = _accessPoint->GetPeerManager())
                peerManager->GetPeer(authenticated->GetPeerId())->AddConnection(authenticated);
        } else {
            LOG4CXX_WARN(_logger, "Authenticated connection to " << authenticated->GetPeerId().ToString()
                                                                 << " is no longer valid, dropped");
        }
    }
    _SweepPending();
}

// Before each new socket: those displaced meanwhile hold their files no
// longer than a connection takes to start, and one still queued as new is
// closed before it costs a connection.
void TCPTransport::IncomingConnectionManager::_CloseDisplaced()
{
    // Each let go before the next is taken: its end runs outside the
    // queue's lock, which the listening socket's turns wait for.
    std::shared_ptr<TCPSocket> socket;
    for (; _displacedSockets.TryPop(socket); socket.reset())
        socket->DestroySocket();
}

void TCPTransport::IncomingConnectionManager::_SweepPending()
{
    // A task that finds the lock taken leaves its sweep to the holder, which
    // may already have decided to post no re-check: the flag tells it.
    _sweepAgain = true;
    while (_sweepAgain) {
        TSMutex::ScopedTryLock tryLock(_mutex);
        if (!tryLock.isLocked())
            return;
        _sweepAgain = false;
        _SweepPendingLocked();
    }
}

void TCPTransport::IncomingConnectionManager::_SweepPendingLocked()
{
    for (size_t n = _pendingConnections.Size(); n > 0; --n) {
        std::shared_ptr<NetworkConnection> connection;
        if (!_pendingConnections.TryPopFront(connection)) {
            LOG4CXX_DEBUG(_logger, "Expected more new connections but list is empty");
            break;
        }
        if (connection->IsConnecting())
            _pendingConnections.PushBack(connection);
        else
            LOG4CXX_DEBUG(_logger, "New connection manager detected dropped connection to "
                                       << connection->GetPeerId().ToString());
    }
    if (_pendingConnections.Size() == 0 && _flooded.exchange(false))
        TIdleTrim::instance().noteHeapChurn();
    // Not counted: a newcomer still posts a task of its own.
    if (_pendingTasks == 0 && _pendingConnections.Size() > 0)
        _threadPool->AddTask(ThreadPoolTask(
            127, apr_time_now() + TTimings::get(TTimings::P2PPendingConnectionRecheck), _self.lock(), nullptr));
}

void TCPTransport::IncomingConnectionManager::Stop()
{
    _threadPool->ClearQueue();
    LOG4CXX_INFO(_logger, "Terminating new connections thread pool");
    _threadPool->Stop();
    LOG4CXX_INFO(_logger, "Finished terminating new connections thread pool");
}
