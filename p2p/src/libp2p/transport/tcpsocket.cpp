#include "transport/tcpsocket.h"

#include "base/threadpool.h"
#include "base/topenfiles.h"
#include "base/tthrottledline.h"
#include "base/ttimings.h"
#include "core/p2pgenericmessage.h"
#include "core/tdeadlockdetectormanager.h"
#include "log/p2plog.h"
#include "log/tassert.h"
#include "transport/socketpollset.h"
#include "transport/tcpsocketpartialdatastream.h"

#include <apr_portable.h>
#include <sys/socket.h>

#include <cerrno>

namespace {
// The listening socket's lines while a flood of connections runs it out of
// files: each at most once a period for the process, counting the attempts.
TThrottledLine g_notAccepting{TTimings::P2PHandshakeLogPeriod, {"time"}};
TThrottledLine g_tooManyFiles{TTimings::P2PHandshakeLogPeriod, {"time"}};
}

std::shared_ptr<TCPSocket> TCPSocket::Create(const std::shared_ptr<ThreadPool>& threadPool,
                                             const std::shared_ptr<SocketPollset>& pollset, const std::string& host,
                                             uint16_t port)
{
    auto memoryPool = std::make_shared<MemoryPool>();
    auto aprSocket = std::make_shared<APRSocket>(memoryPool, host, port);
    return _Finish(new TCPSocket(threadPool, pollset, memoryPool, false, false), aprSocket);
}

std::shared_ptr<TCPSocket> TCPSocket::Create(const std::shared_ptr<ThreadPool>& threadPool,
                                             const std::shared_ptr<SocketPollset>& pollset, uint16_t port,
                                             const std::string& bindHost)
{
    auto memoryPool = std::make_shared<MemoryPool>();
    auto aprSocket = bindHost.empty() ? std::make_shared<APRSocket>(memoryPool, port)
                                      : std::make_shared<APRSocket>(memoryPool, bindHost, port);
    return _Finish(new TCPSocket(threadPool, pollset, memoryPool, true, false), aprSocket);
}

std::shared_ptr<TCPSocket> TCPSocket::Create(const std::shared_ptr<ThreadPool>& threadPool,
                                             const std::shared_ptr<SocketPollset>& pollset, apr_socket_t* accepted,
                                             const std::shared_ptr<MemoryPool>& memoryPool)
{
    auto aprSocket = std::make_shared<APRSocket>(accepted, memoryPool);
    return _Finish(new TCPSocket(threadPool, pollset, memoryPool, false, true), aprSocket);
}

TCPSocket::TCPSocket(const std::shared_ptr<ThreadPool>& threadPool, const std::shared_ptr<SocketPollset>& pollset,
                     const std::shared_ptr<MemoryPool>& memoryPool, bool listening, bool accepted)
    : Socket(threadPool, memoryPool),
      _counter("TCPSocket"),
      _mutex(std::make_shared<TSMutex>("SocketMutex", memoryPool)),
      _variableMutex(std::make_shared<TSMutex>("TCPSocketVariableProtectorMutex", memoryPool)),
      _listening(listening),
      _connected(accepted),
      _pollset(pollset)
{
    LOG4CXX_TRACE(_logger, "TCPSocket constructor");
    _deadlockUnit = TDeadlockDetectorManager::GetInstance()->Register(
        _mutex, listening ? "TCPSocket _mutex on listening socket" : "TCPSocket _mutex");
}

std::shared_ptr<TCPSocket> TCPSocket::_Finish(TCPSocket* made, const std::shared_ptr<APRSocket>& aprSocket)
{
    std::shared_ptr<TCPSocket> socket(made);
    socket->_aprSocket = aprSocket;
    socket->SetBlocking(false, -1, false);
    socket->SetKeepAlive(true);
    // No lingering: a close must never hold a pool thread.
    {
        TSMutex::ScopedLock lock(socket->_variableMutex);
        socket->_active = true;
    }
    socket->_self = socket;
    aprSocket->Add(socket);
    return socket;
}

TCPSocket::~TCPSocket()
{
    TSMutex::ScopedLock lock(_mutex);
    LOG4CXX_TRACE(_logger, "Socket Destructor");
    if (_aprSocket)
        _CloseSocket();
}

bool TCPSocket::Connect()
{
    TSMutex::ScopedLock lock(_mutex);
    LOG4CXX_TRACE(_logger, "Connect called");
    if (!_aprSocket) {
        LOG4CXX_ERROR(_logger, "Empty APRSocket in Connect, this indicates a bug");
        return false;
    }
    if (IsConnected())
        return true;
    TASSERT(_logger, !_listening);
    TASSERT(_logger, _aprSocket->GetInfo()!=NULL);
    TASSERT(_logger, _aprSocket->GetSocket()!=NULL);
    SetBlocking(true, TTimings::get(TTimings::P2PSocketConnectTimeout), true);
    LOG4CXX_TRACE(_logger, "Before apr_socket_connect");
    const apr_status_t status = apr_socket_connect(_aprSocket->GetSocket(), _aprSocket->GetInfo());
    LOG4CXX_TRACE(_logger, "After apr_socket_connect");
    SetBlocking(false, -1, false);
    const bool connected = status == APR_SUCCESS;
    if (!connected) {
        P2PLog(_logger, 1, "Unable to establish connection %s", _ErrorText(status).c_str());
        _CloseSocket();
    }
    LOG4CXX_TRACE(_logger, "Connected");
    TSMutex::ScopedLock flags(_variableMutex);
    _connected = connected;
    return connected;
}

bool TCPSocket::BindAndListen(int backlog)
{
    LOG4CXX_INFO(_logger, "BindAndListen, backlog set to " << backlog);
    TSMutex::ScopedLock lock(_mutex);
    if (!_aprSocket) {
        LOG4CXX_ERROR(_logger, "Empty APRSocket in BindAndListen, this indicates a bug");
        return false;
    }
    TASSERT(_logger, _listening);
    TASSERT(_logger, _aprSocket->GetInfo()!=NULL);
    TASSERT(_logger, _aprSocket->GetSocket()!=NULL);
    SetBlocking(false, -1, false);
    const int port = _aprSocket->GetInfo()->port;
    // A restarted peer takes its port back at once, whatever connections of
    // its last run still wait out their close.
    if (apr_socket_opt_set(_aprSocket->GetSocket(), APR_SO_REUSEADDR, 1) != APR_SUCCESS)
        P2PLog(_logger, 3, "Unable to to set APR_SO_REUSEADDR on listening socket on port %i, attempting to continue",
               port);
    if (apr_socket_bind(_aprSocket->GetSocket(), _aprSocket->GetInfo()) != APR_SUCCESS) {
        LOG4CXX_DEBUG(_logger, "Unable to bind to port " << port);
        return false;
    }
    // Listening before watching: a bound socket that does not listen yet
    // reads as hung up.
    if (apr_socket_listen(_aprSocket->GetSocket(), backlog) != APR_SUCCESS) {
        P2PLog(_logger, 3, "Unable to listen to port %i", port);
        _CloseSocket();
        return false;
    }
    _pollset->AddSocket(_aprSocket, APR_POLLIN);
    return true;
}

bool TCPSocket::StartReceiving()
{
    return _StartReceiving(true);
}

bool TCPSocket::StartReceivingIfOpen()
{
    return _StartReceiving(false);
}

bool TCPSocket::_StartReceiving(bool closedIsABug)
{
    TSMutex::ScopedLock lock(_mutex);
    LOG4CXX_TRACE(_logger, "Starting StartReceiving");
    if (!_aprSocket) {
        if (closedIsABug)
            LOG4CXX_ERROR(_logger, "Empty APRSocket in StartReceiving, this indicates a bug");
        else
            LOG4CXX_TRACE(_logger, "Closed before its owner had it watched: nothing to watch");
        return false;
    }
    _pollset->AddSocket(_aprSocket, APR_POLLIN);
    _aprSocket->SetKeepAlive();
    return true;
}

bool TCPSocket::DestroySocket()
{
    TSMutex::ScopedLock lock(_mutex);
    LOG4CXX_TRACE(_logger, "DestroySocket called");
    return _CloseSocket();
}

std::string TCPSocket::_ErrorText(apr_status_t status)
{
    char text[256];
    apr_strerror(status, text, sizeof text);
    return text;
}

bool TCPSocket::IsActive()
{
    return _IsActive();
}

bool TCPSocket::_IsActive()
{
    return _active;
}

bool TCPSocket::IsConnected()
{
    return _connected;
}

std::shared_ptr<APRSocket> TCPSocket::_GetAprSocket()
{
    TSMutex::ScopedLock lock(_variableMutex);
    return _aprSocket;
}

uint16_t TCPSocket::GetLocalPort()
{
    std::shared_ptr<APRSocket> socket = _GetAprSocket();
    apr_sockaddr_t* address = nullptr;
    if (!socket || apr_socket_addr_get(&address, APR_LOCAL, socket->GetSocket()) != APR_SUCCESS)
        return 0;
    return address->port;
}

std::string TCPSocket::GetRemoteHost()
{
    std::shared_ptr<APRSocket> socket = _GetAprSocket();
    apr_sockaddr_t* address = nullptr;
    char text[64];
    if (_listening || !socket || apr_socket_addr_get(&address, APR_REMOTE, socket->GetSocket()) != APR_SUCCESS ||
        apr_sockaddr_ip_getbuf(text, sizeof text, address) != APR_SUCCESS)
        return std::string();
    return text;
}

TCPSocket::Unread TCPSocket::PeekUnread()
{
    std::shared_ptr<APRSocket> socket = _GetAprSocket();
    return socket ? _PeekUnread(socket->GetSocket()) : Unread::End;
}

TCPSocket::Unread TCPSocket::_PeekUnread(apr_socket_t* socket)
{
    apr_os_sock_t handle = -1;
    if (apr_os_sock_get(&handle, socket) != APR_SUCCESS)
        return Unread::End;
    char byte = 0;
    const ssize_t got = ::recv(handle, &byte, 1, MSG_PEEK | MSG_DONTWAIT);
    if (got > 0)
        return Unread::Bytes;
    return got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR) ? Unread::Nothing : Unread::End;
}

void TCPSocket::SetFrameLimit(size_t limit)
{
    TSMutex::ScopedLock lock(_mutex);
    _frameLimit = limit;
}

void TCPSocket::SetBlocking(bool blocking, int64_t timeout, bool forConnect)
{
    TSMutex::ScopedLock lock(_mutex);
    TASSERT(_logger, _aprSocket.get()!=NULL);
    LOG4CXX_TRACE(_logger, "SetBlocking called " << blocking << " timeout " << timeout << " connect " << forConnect);
    apr_socket_t* socket = _aprSocket->GetSocket();
    apr_status_t status;
    if (!blocking) {
        // APR waits out its time-out on a would-block unless it is 0.
        status = apr_socket_opt_set(socket, APR_SO_NONBLOCK, 1);
        if (status == APR_SUCCESS)
            status = apr_socket_timeout_set(socket, 0);
    } else if (!forConnect) {
        status = apr_socket_opt_set(socket, APR_SO_NONBLOCK, 0);
        if (status == APR_SUCCESS)
            status = apr_socket_timeout_set(socket, timeout);
    } else {
        TASSERT(_logger, timeout>0);
        status = apr_socket_opt_set(socket, APR_SO_NONBLOCK, 1);
        if (status == APR_SUCCESS)
            status = apr_socket_timeout_set(socket, timeout);
    }
    TASSERT(_logger, status==APR_SUCCESS);
}

void TCPSocket::SetKeepAlive(bool on)
{
    TSMutex::ScopedLock lock(_mutex);
    TASSERT(_logger, _aprSocket.get()!=NULL);
    LOG4CXX_TRACE(_logger, "SetKeepAlive called");
    const apr_status_t status = apr_socket_opt_set(_aprSocket->GetSocket(), APR_SO_KEEPALIVE, on ? 1 : 0);
    TASSERT(_logger, status==APR_SUCCESS);
}

void TCPSocket::OnCanRead()
{
    if (_listening) {
        _shortOfFiles = false;
        _acceptTurns = 1;
        _AcceptTurn(true);
        return;
    }
    // Before the look at the task: a task on its way out sees it and goes on.
    _readPending = true;
    // Read here, on the poll's worker, when no other thread is in the
    // socket: the read never blocks, and what it takes goes on to be routed
    // elsewhere, so no receiver runs here. A bounded number of reads keeps
    // one busy socket from holding up the others of the poll; what is left
    // reports the socket again.
    {
        TSMutex::ScopedTryLock lock(_mutex);
        if (lock.isLocked() && !_writing) {
            _pollReading = true;
            _ReceiveAvailable(kPollReads);
            // Cleared before the look at the queue: a sender that still saw
            // it set left its message here, and it is in the queue by now.
            _pollReading = false;
            if (_sendQueue.Size() > 0)
                _WriteQueuedHere();
            return;
        }
    }
    _ScheduleTask(apr_time_now(), 127);
}

void TCPSocket::OnCanWrite()
{
    TASSERT(_logger, 0==1);
}

void TCPSocket::_ScheduleTask(apr_time_t dueTime, int priority)
{
    {
        TSMutex::ScopedLock lock(_variableMutex);
        if (_taskScheduled || !_active)
            return;
        _taskScheduled = true;
    }
    _threadPool->AddTask(ThreadPoolTask(priority, dueTime, _self.lock(), nullptr));
}

// Writes on this thread what the queue holds; a blocked write goes on in a
// task after the retry period, as the socket's own task would.
void TCPSocket::_WriteQueuedHere()
{
    _writing = true;
    const int sent = _SendDataNonBlocking();
    _writing = false;
    if (sent == 2)
        _ScheduleTask(apr_time_now() + TTimings::get(TTimings::P2PSocketSendRetry), 127);
}

void TCPSocket::_AcceptTurn(bool onBucket)
{
    // A report that crossed the close finds nothing to accept.
    const std::shared_ptr<APRSocket> listener = _GetAprSocket();
    if (!listener)
        return;
    size_t accepted = 0;
    while (accepted < kAcceptsPerTurn && _Accept(listener))
        ++accepted;
    if (!_IsActive())
        return;
    if (accepted == kAcceptsPerTurn) {
        // More may wait: the bucket's turn hands them to turns side by side
        // on the pool, so that its other sockets are served meanwhile; a
        // turn on the pool goes on in another.
        const size_t turns = onBucket ? kAcceptTurns : 1;
        if (onBucket)
            _acceptTurns = static_cast<int>(turns);
        for (size_t n = 0; n < turns; ++n)
            _threadPool->AddTask(ThreadPoolTask(127, apr_time_now(), _self.lock(), nullptr));
        return;
    }
    // The last turn to find the queue empty lets the pollset report the
    // socket again. Short of files it is left out of the poll for a while:
    // looking at once would only fail again, a line each time, as long as
    // the connections wait.
    if (--_acceptTurns > 0)
        return;
    if (_shortOfFiles) {
        _acceptTurns = 1;
        _afterBackOff = true;
        _threadPool->AddTask(ThreadPoolTask(127, apr_time_now() + TTimings::get(TTimings::P2PAcceptBackOff),
                                            _self.lock(), nullptr));
    } else {
        _pollset->ResumeSocket(listener, APR_POLLIN);
    }
}

void TCPSocket::ThreadPoolCallback()
{
    if (_listening) {
        if (_afterBackOff.exchange(false))
            _shortOfFiles = false;
        _AcceptTurn(false);
        return;
    }
    if (_readPending)
        _ReceiveAvailable();
    const int sent = _SendDataNonBlocking();
    bool again;
    {
        // What came while this task ran is served by the next one: neither a
        // message nor a readable socket left out of the poll may wait.
        TSMutex::ScopedLock lock(_variableMutex);
        _taskScheduled = false;
        again = _active && (_readPending || _sendQueue.Size() > 0);
    }
    if (sent == 2)
        _ScheduleTask(apr_time_now() + TTimings::get(TTimings::P2PSocketSendRetry), 127);
    else if (again)
        _ScheduleTask(apr_time_now(), 127);
}

bool TCPSocket::_Accept(const std::shared_ptr<APRSocket>& listener)
{
    LOG4CXX_TRACE(_logger, "_Accept called");
    // What strangers can open leaves the program's own reserve of files.
    if (!TOpenFiles::roomForStrangers()) {
        _shortOfFiles = true;
        g_notAccepting.note([&](const TThrottledLine::Since& since) {
            const long limit = TOpenFiles::limit();
            LOG4CXX_WARN(_logger, "Not accepting connections for now: " << TOpenFiles::count() << " of " << limit
                                                                         << " files open, "
                                                                         << TOpenFiles::reserve(limit)
                                                                         << " kept for the program's own work"
                                                                         << since);
        });
        return false;
    }
    auto memoryPool = std::make_shared<MemoryPool>();
    apr_socket_t* handle = nullptr;
    const apr_status_t status = apr_socket_accept(&handle, listener->GetSocket(), memoryPool->get());
    if (APR_STATUS_IS_EAGAIN(status) || APR_STATUS_IS_TIMEUP(status))
        return false;
    if (status == APR_FROM_OS_ERROR(EMFILE) || status == APR_FROM_OS_ERROR(ENFILE)) {
        _shortOfFiles = true;
        g_tooManyFiles.note([&](const TThrottledLine::Since& since) {
            LOG4CXX_FATAL(_logger, "Accepting socket error, too many files opened "
                                       << _ErrorText(status) << " error number " << status << since);
        });
        return false;
    }
    if (status != APR_SUCCESS) {
        LOG4CXX_FATAL(_logger, "Accepting socket error, closing socket " << _ErrorText(status) << " error number "
                                                                         << status);
        DestroySocket();
        return false;
    }
    // One whose far end has gone already (reset, or closed with nothing
    // sent) can never be answered: closed here, before it costs a socket.
    if (_PeekUnread(handle) == Unread::End) {
        apr_socket_close(handle);
        return true;
    }
    // Released at once: the observers keep what they want.
    std::shared_ptr<TCPSocket> accepted;
    try {
        accepted = Create(_threadPool, _pollset, handle, memoryPool);
    } catch (const UnableToCreateSocketException& error) {
        P2PLog(_logger, 5, "Unable to create socket %s", error.what());
        return false;
    }
    LOG4CXX_DEBUG(_logger, "New incoming connection on listening socket");
    for (auto it = CreateIterator(); !it->IsDone(); it->Next())
        if (std::shared_ptr<SocketCallbackInterface> observer; it->Get(observer))
            observer->OnSocketGotNewConnection(accepted);
    return true;
}

bool TCPSocket::_CloseSocket()
{
    TSMutex::ScopedTryLock tryLock(_mutex);
    LOG4CXX_TRACE(_logger, "_CloseSocket called, mutex locked status: " << (tryLock.isLocked() ? 1 : 0));
    {
        TSMutex::ScopedLock lock(_variableMutex);
        if (!_active) {
            LOG4CXX_TRACE(_logger, "_CloseSocket called on already inactive socket");
            return true;
        }
        // From here SendMessage queues nothing more, so the drain below is final.
        _active = false;
        _connected = false;
    }
    _FailUnsent();
    for (auto it = CreateIterator(); !it->IsDone(); it->Next())
        if (std::shared_ptr<SocketCallbackInterface> observer; it->Get(observer))
            observer->OnSocketClose();
    Clear();
    std::shared_ptr<APRSocket> socket = _aprSocket;
    {
        TSMutex::ScopedLock lock(_variableMutex);
        _aprSocket.reset();
    }
    _pollset->RemoveSocket(socket, APR_POLLIN);
    socket.reset();
    LOG4CXX_DEBUG(_logger, "Closing socket");
    LOG4CXX_TRACE(_logger, "_CloseSocket exiting");
    return true;
}

void TCPSocket::_FailUnsent()
{
    if (_currentMessage) {
        _sendQueue.Push(_currentMessage);
        _currentMessage.reset();
        _ReleaseText();
    }
    std::shared_ptr<P2PGenericMessage> message;
    while (_sendQueue.TryPop(message))
        for (auto it = CreateIterator(); !it->IsDone(); it->Next())
            if (std::shared_ptr<SocketCallbackInterface> observer; it->Get(observer))
                observer->OnSocketSendFailed(message);
}

void TCPSocket::SendMessage(const std::shared_ptr<P2PGenericMessage>& message)
{
    bool queued;
    {
        TSMutex::ScopedLock lock(_variableMutex);
        queued = _active;
        if (queued)
            _sendQueue.Push(message);
    }
    if (!queued) {
        for (auto it = CreateIterator(); !it->IsDone(); it->Next())
            if (std::shared_ptr<SocketCallbackInterface> observer; it->Get(observer))
                observer->OnSocketSendFailed(message);
        return;
    }
    // Written at once when no other thread is in the socket: the write never
    // blocks, and a hand-off to the pool costs more than the write itself.
    // What stays unwritten goes on as the task would go on.
    {
        TSMutex::ScopedTryLock lock(_mutex);
        // The poll's worker reading the socket writes what it finds queued
        // on its way out: no hand-off, and no wait on a thread that may be
        // off its processor.
        if (!lock.isLocked() && _pollReading)
            return;
        if (lock.isLocked() && !_writing) {
            _WriteQueuedHere();
            return;
        }
    }
    _ScheduleTask(apr_time_now(), 127);
}
