#include "transport/incomingconnectionmanager.h"

#include "base/threadpool.h"
#include "base/ttimings.h"
#include "core/p2paccesspoint.h"
#include "core/p2ppeer.h"
#include "core/p2ppeermanager.h"
#include "core/tdeadlockdetectormanager.h"
#include "transport/networkconnection.h"
#include "transport/p2phalfopenlimits.h"
#include "transport/tcpsocket.h"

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
      _variableMutex(std::make_shared<TSMutex>("IncomingConnectionManagerVariableProtectorMutex")),
      _transport(transport),
      _accessPoint(accessPoint),
      _threadPool(std::make_shared<ThreadPool>(0, 5)),
      _refusals(TTimings::P2PHandshakeLogPeriod, {"connection", "refused"})
{
}

void TCPTransport::IncomingConnectionManager::_Post(apr_time_t due, bool counted)
{
    if (counted) {
        TSMutex::ScopedLock lock(_variableMutex);
        ++_pendingTasks;
    }
    _threadPool->AddTask(ThreadPoolTask(127, due, _self.lock(), nullptr));
}

void TCPTransport::IncomingConnectionManager::OnSocketGotNewConnection(std::shared_ptr<TCPSocket> socket)
{
    LOG4CXX_DEBUG(_logger, "OnSocketGotNewConnection");
    if (!_Admit(socket))
        return;
    _newSockets.Push(socket);
    _Post(apr_time_now(), true);
}

bool TCPTransport::IncomingConnectionManager::_Admit(const std::shared_ptr<TCPSocket>& socket)
{
    const std::string host = socket->GetRemoteHost();
    const size_t limit = P2PHalfOpenLimits::Get().total;
    const size_t perAddress = P2PHalfOpenLimits::Get().perAddress;
    size_t total = 0;
    size_t fromHost = 0;
    bool ended = false;
    bool admitted = false;
    {
        std::lock_guard<std::mutex> guard(_halfOpenMutex);
        // Those through their handshake, failed, timed out or gone leave first.
        for (size_t at = 0; at < _halfOpen.size();) {
            const HalfOpen& entry = _halfOpen[at];
            bool open = false;
            if (entry.made) {
                const std::shared_ptr<NetworkConnection> connection = entry.connection.lock();
                open = connection && connection->IsConnecting();
            } else {
                const std::shared_ptr<TCPSocket> waiting = entry.socket.lock();
                open = waiting && waiting->IsActive();
            }
            if (open) {
                fromHost += entry.host == host;
                ++at;
            } else {
                _halfOpen[at] = std::move(_halfOpen.back());
                _halfOpen.pop_back();
                ended = true;
            }
        }
        total = _halfOpen.size();
        if (total < limit && fromHost < perAddress) {
            _halfOpen.push_back(HalfOpen{socket, {}, host, false});
            admitted = true;
        }
    }
    // One that timed out still holds its socket until the pending list lets
    // it go: a pass now rather than at the next period.
    if (ended)
        _Post(apr_time_now(), false);
    if (admitted)
        return true;
    socket->DestroySocket();
    _refusals.note([&](const TThrottledLine::Since& since) {
        LOG4CXX_WARN(_logger, "Refused a connection before its welcome handshake: "
                                  << total << " connections in their handshake (at most " << limit << "), "
                                  << fromHost << " of them from its address (at most " << perAddress << ")" << since);
    });
    return false;
}

void TCPTransport::IncomingConnectionManager::_Admitted(const std::shared_ptr<TCPSocket>& socket,
                                                        const std::shared_ptr<NetworkConnection>& connection)
{
    std::lock_guard<std::mutex> guard(_halfOpenMutex);
    for (HalfOpen& entry : _halfOpen)
        if (!entry.made && entry.socket.lock() == socket) {
            entry.connection = connection;
            entry.made = true;
            entry.socket.reset();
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
    TSMutex::ScopedLock lock(_variableMutex);
    if (_pendingTasks == 0)
        _Post(apr_time_now(), true);
}

void TCPTransport::IncomingConnectionManager::ThreadPoolCallback()
{
    {
        TSMutex::ScopedLock lock(_variableMutex);
        if (_pendingTasks > 0)
            --_pendingTasks;
    }
    std::shared_ptr<TCPTransport> transport = _transport.lock();
    if (!transport)
        return;
    std::shared_ptr<TCPSocket> socket;
    if (_newSockets.TryPop(socket)) {
        LOG4CXX_DEBUG(_logger, "Starting to process new socket");
        std::shared_ptr<NetworkConnection> connection = transport->_ProcessNewSocket(socket);
        _Admitted(socket, connection);
        connection->Add(_self.lock());
        _pendingConnections.PushBack(connection);
        LOG4CXX_DEBUG(_logger, "Finished processing new socket");
    } else {
        LOG4CXX_TRACE(_logger, "IncomingConnectionManager tried to initialize a socket, but socket queue is empty");
    }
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

void TCPTransport::IncomingConnectionManager::_SweepPending()
{
    TSMutex::ScopedTryLock tryLock(_mutex);
    if (!tryLock.isLocked())
        return;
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
    bool recheck;
    {
        TSMutex::ScopedLock lock(_variableMutex);
        recheck = _pendingTasks == 0 && _pendingConnections.Size() > 0;
    }
    if (recheck)
        _Post(apr_time_now() + TTimings::get(TTimings::P2PPendingConnectionRecheck), false);
}

void TCPTransport::IncomingConnectionManager::Stop()
{
    _threadPool->ClearQueue();
    LOG4CXX_INFO(_logger, "Terminating new connections thread pool");
    _threadPool->Stop();
    LOG4CXX_INFO(_logger, "Finished terminating new connections thread pool");
}
