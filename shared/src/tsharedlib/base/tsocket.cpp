#include "base/tsocket.h"

#include "base/ttimings.h"
#include "log/tassert.h"
#include "platform/tnosignalsend.h"
#include "platform/tsigpipeblock.h"

#include <apr_file_io.h>
#include <apr_poll.h>
#include <apr_portable.h>
#include <apr_strings.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/uio.h>

#include <algorithm>
#include <cerrno>
#include <ctime>

namespace {
// Looked up once: a server makes a socket for every connection.
const TLoggerPtr& socketLogger()
{
    static const TLoggerPtr logger = getLogger("Zorbel.RT.SOCK");
    return logger;
}
}

TSocket::TSocket(const std::string& host, uint16_t port)
    : _logger(socketLogger()), _pool(std::make_unique<TMemPool>("TSocket")), _host(host), _port(port)
{
}

TSocket::TSocket(apr_socket_t* accepted, std::unique_ptr<TMemPool> pool, const std::string& host, uint16_t port)
    : _logger(socketLogger()), _socket(accepted), _pool(std::move(pool)), _host(host), _port(port)
{
    apr_sockaddr_t* remote = nullptr;
    char* ip = nullptr;
    if (apr_socket_addr_get(&remote, APR_REMOTE, _socket) == APR_SUCCESS &&
        apr_sockaddr_ip_get(&ip, remote) == APR_SUCCESS && ip)
        _host = ip;
}

TSocket::~TSocket()
{
    close();
}

void TSocket::logFailure(const char* text, apr_status_t status)
{
    if (_logger->isDebugEnabled()) {
        char error[60];
        apr_strerror(status, error, sizeof(error));
        LOG4CXX_DEBUG(_logger, _host << " " << _port << ": " << text << " " << error << ", error=" << status);
    }
}

apr_sockaddr_t* TSocket::address()
{
    if (_address)
        return _address;
    // "localhost" means the loopback interface, never the wildcard address.
    const char* host = _host == "localhost" ? "127.0.0.1" : _host.c_str();
    apr_status_t status = apr_sockaddr_info_get(&_address, host, APR_INET, _port, 0, _pool->get());
    if (status != APR_SUCCESS) {
        _address = nullptr;
        logFailure("unable to get address", status);
    }
    return _address;
}

apr_socket_t* TSocket::_getSocket()
{
    if (_socket)
        return _socket;
    apr_sockaddr_t* addr = address();
    if (!addr)
        return nullptr;
    apr_status_t status = apr_socket_create(&_socket, addr->family, SOCK_STREAM, APR_PROTO_TCP, _pool->get());
    if (status != APR_SUCCESS) {
        _socket = nullptr;
        logFailure("could not create", status);
    }
    return _socket;
}

bool TSocket::bindAndListen(int backlog)
{
    apr_socket_t* sock = _getSocket();
    if (!sock)
        return false;
    apr_socket_opt_set(sock, APR_SO_REUSEADDR, 1);
    apr_status_t status = apr_socket_bind(sock, _address);
    if (status != APR_SUCCESS) {
        logFailure("unable to bind.", status);
        return false;
    }
    status = apr_socket_listen(sock, backlog);
    if (status != APR_SUCCESS) {
        logFailure("unable to listen.", status);
        return false;
    }
    return true;
}

uint16_t TSocket::boundPort()
{
    apr_sockaddr_t* local = nullptr;
    if (!_socket || apr_socket_addr_get(&local, APR_LOCAL, _socket) != APR_SUCCESS)
        return 0;
    return local->port;
}

bool TSocket::accept(const AcceptCallback& callback, void* userData)
{
    apr_status_t status = APR_SUCCESS;
    std::unique_ptr<TSocket> connection = acceptOne(status);
    return connection && callback(std::move(connection), userData);
}

std::unique_ptr<TSocket> TSocket::acceptOne(apr_status_t& status)
{
    apr_socket_t* sock = _getSocket();
    if (!sock) {
        status = APR_ENOSOCKET;
        return nullptr;
    }
    auto pool = std::make_unique<TMemPool>("incoming");
    apr_socket_t* accepted = nullptr;
    status = apr_socket_accept(&accepted, sock, pool->get());
    if (status != APR_SUCCESS) {
        if (!APR_STATUS_IS_EAGAIN(status))
            logFailure("unable to accept", status);
        return nullptr;
    }
    return std::unique_ptr<TSocket>(new TSocket(accepted, std::move(pool), _host, _port));
}

bool TSocket::setTimeout(int64_t timeout)
{
    apr_socket_t* sock = _getSocket();
    return sock && apr_socket_timeout_set(sock, timeout) == APR_SUCCESS;
}

bool TSocket::connect()
{
    apr_socket_t* sock = _getSocket();
    if (!sock)
        return false;
    apr_socket_timeout_set(sock, TTimings::get(TTimings::SocketTimeout));
    apr_status_t status = apr_socket_connect(sock, _address);
    if (status != APR_SUCCESS) {
        logFailure("unable to connect", status);
        return false;
    }
    return true;
}

int TSocket::writeSome(apr_socket_t* sock, const std::string_view* pieces, size_t count, size_t& sent)
{
    sent = 0;
    apr_os_sock_t handle = -1;
    if (apr_os_sock_get(&handle, sock) != APR_SUCCESS || handle < 0)
        return EBADF;
    // The pieces of one answer are few; more wait for the next write.
    iovec vectors[16];
    const size_t used = std::min(count, sizeof vectors / sizeof vectors[0]);
    for (size_t at = 0; at < used; ++at)
        vectors[at] = {const_cast<char*>(pieces[at].data()), pieces[at].size()};
    // APR keeps blocking in the time-out: below 0 blocks, 0 never waits.
    apr_interval_time_t timeout = -1;
    apr_socket_timeout_get(sock, &timeout);
    for (;;) {
        const int error = used == 1 ? TNoSignalSend::send(handle, pieces[0].data(), pieces[0].size(), sent)
                                    : TNoSignalSend::send(handle, vectors, used, sent);
        if ((error != EAGAIN && error != EWOULDBLOCK) || timeout == 0)
            return error;
        pollfd writable{handle, POLLOUT, 0};
        const int wait = timeout < 0 ? -1 : static_cast<int>((timeout + 999) / 1000);
        int ready = 0;
        while ((ready = ::poll(&writable, 1, wait)) < 0 && errno == EINTR) {
        }
        if (ready == 0)
            return ETIMEDOUT;
        if (ready < 0)
            return errno;
    }
}

bool TSocket::send(const char* data, size_t length)
{
    std::string_view pieces[] = {std::string_view(data, length)};
    return sendPieces(pieces, 1);
}

bool TSocket::send(const char* head, size_t headLength, const char* body, size_t bodyLength)
{
    std::string_view pieces[] = {std::string_view(head, headLength), std::string_view(body, bodyLength)};
    return sendPieces(pieces, 2);
}

bool TSocket::send(std::vector<std::string_view> pieces)
{
    return sendPieces(pieces.data(), pieces.size());
}

bool TSocket::sendPieces(std::string_view* pieces, size_t count)
{
    apr_socket_t* sock = _getSocket();
    if (!sock)
        return false;
    size_t first = 0;  // the first piece with bytes left
    for (;;) {
        while (first < count && pieces[first].empty())
            ++first;
        if (first == count)
            return true;
        size_t sent = 0;
        if (const int error = writeSome(sock, pieces + first, count - first, sent)) {
            logFailure("unable to send", APR_FROM_OS_ERROR(error));
            return false;
        }
        while (sent > 0) {
            const size_t taken = std::min(sent, pieces[first].size());
            pieces[first].remove_prefix(taken);
            sent -= taken;
            if (pieces[first].empty())
                ++first;
        }
    }
}

size_t TSocket::recv(char* buffer, size_t capacity)
{
    apr_socket_t* sock = _getSocket();
    if (!sock)
        return 0;
    apr_size_t received = capacity;
    apr_status_t status = apr_socket_recv(sock, buffer, &received);
    if (status != APR_SUCCESS) {
        logFailure("unable to receive", status);
        close();
        return 0;
    }
    return received;
}

bool TSocket::poll(int64_t timeout)
{
    apr_socket_t* sock = _getSocket();
    TASSERT(_logger, _getSocket()!=NULL);
    apr_pollfd_t fd{};
    fd.p = _pool->get();
    fd.desc_type = APR_POLL_SOCKET;
    fd.reqevents = APR_POLLIN | APR_POLLPRI;
    fd.desc.s = sock;
    apr_int32_t ready = 0;
    apr_status_t status = apr_poll(&fd, 1, &ready, timeout);
    return status == APR_SUCCESS && ready > 0;
}

bool TSocket::sendFile(const std::string& path, apr_hdtr_t* headersAndTrailers)
{
    apr_socket_t* sock = _getSocket();
    if (!sock)
        return false;
    TMemPool pool("sendfile");
    apr_finfo_t info;
    apr_file_t* file = nullptr;
    if (apr_stat(&info, path.c_str(), APR_FINFO_SIZE, pool.get()) != APR_SUCCESS ||
        apr_file_open(&file, path.c_str(), APR_FOPEN_READ | APR_FOPEN_BINARY, APR_OS_DEFAULT, pool.get()) !=
            APR_SUCCESS) {
        LOG4CXX_DEBUG(_logger, "unable to open file in SendFile: " << path);
        return false;
    }
    apr_off_t offset = 0;
    apr_size_t length = static_cast<apr_size_t>(info.size);
    apr_hdtr_t empty{};
    apr_status_t status = APR_SUCCESS;
    {
        // A peer gone halfway through is a failed send, not the end of the program.
        TSigPipeBlock quiet;
        status = apr_socket_sendfile(sock, file, headersAndTrailers ? headersAndTrailers : &empty, &offset, &length, 0);
    }
    apr_file_close(file);
    if (status != APR_SUCCESS) {
        logFailure("unable to send", status);
        return false;
    }
    return true;
}

bool TSocket::isConnected()
{
    DrainBudget budget{DefaultDrainBytes, TTimings::get(TTimings::SocketTimeout)};
    return isConnected(budget);
}

bool TSocket::isConnected(DrainBudget& budget)
{
    apr_socket_t* sock = _getSocket();
    if (!sock)
        return false;
    // APR keeps blocking and time-outs in the socket's time-out: 0 is
    // non-blocking; the old value is put back afterwards.
    apr_interval_time_t timeout = 0;
    apr_status_t status = apr_socket_timeout_get(sock, &timeout);
    if (status != APR_SUCCESS) {
        logFailure("could not get socket option", status);
        return false;
    }
    status = apr_socket_timeout_set(sock, 0);
    if (status != APR_SUCCESS) {
        logFailure("could not set socket option", status);
        return false;
    }
    const apr_time_t start = apr_time_now();
    char buffer[4096];
    apr_status_t last = APR_SUCCESS;
    bool overrun = false;
    for (;;) {
        apr_size_t length = sizeof(buffer);
        last = apr_socket_recv(sock, buffer, &length);
        if (last != APR_SUCCESS || length == 0)
            break;
        // A peer that keeps sending must not keep this thread.
        const int64_t spent = apr_time_now() - start;
        if (length > budget.bytes || spent >= budget.time) {
            budget.bytes = 0;
            budget.time = 0;
            overrun = true;
            break;
        }
        budget.bytes -= length;
    }
    if (!overrun) {
        const int64_t spent = apr_time_now() - start;
        budget.time = spent < budget.time ? budget.time - spent : 0;
    }
    if (overrun) {
        LOG4CXX_DEBUG(_logger, _host << " " << _port << ": the peer sends beyond what is read; closing");
        close();
        return false;
    }
    status = apr_socket_timeout_set(sock, timeout);
    if (status != APR_SUCCESS)
        logFailure("could not set socket option", status);
    return APR_STATUS_IS_EAGAIN(last) || APR_STATUS_IS_TIMEUP(last);
}

void TSocket::closeAfterPeer(int64_t wait)
{
    const int fd = descriptor();
    // Waits before reading: a peer that has not closed yet costs no read
    // that finds nothing.
    const apr_time_t deadline = apr_time_now() + wait;
    std::size_t discarded = 0;
    while (fd >= 0) {
        const apr_time_t left = deadline - apr_time_now();
        if (left <= 0)
            break;
        pollfd readable{fd, POLLIN, 0};
        const timespec limit{static_cast<time_t>(left / 1000000), static_cast<long>(left % 1000000) * 1000};
        const int ready = ::ppoll(&readable, 1, &limit, nullptr);
        if (ready < 0 && errno == EINTR)
            continue;
        if (ready <= 0)
            break;
        const PeerEnd end = discardUntilPeerEnd(discarded);
        if (end == PeerEnd::Closed)
            return;
        if (end == PeerEnd::GiveUp)
            break;
    }
    close();
}

TSocket::PeerEnd TSocket::discardUntilPeerEnd(std::size_t& discarded)
{
    const int fd = descriptor();
    char buffer[4096];
    while (fd >= 0 && discarded < DefaultDrainBytes) {
        const ssize_t got = ::recv(fd, buffer, sizeof(buffer), MSG_DONTWAIT);
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
            return PeerEnd::Open;
        if (got < 0)
            return PeerEnd::GiveUp;
        if (got == 0) {
            // Once the peer has closed, nothing is left to shut down.
            apr_socket_close(_socket);
            _socket = nullptr;
            return PeerEnd::Closed;
        }
        discarded += static_cast<std::size_t>(got);
    }
    return PeerEnd::GiveUp;
}

int TSocket::descriptor()
{
    apr_os_sock_t fd = -1;
    if (!_socket || apr_os_sock_get(&fd, _socket) != APR_SUCCESS)
        return -1;
    return fd;
}

bool TSocket::shutdownSending()
{
    return _socket && apr_socket_shutdown(_socket, APR_SHUTDOWN_WRITE) == APR_SUCCESS;
}

bool TSocket::close()
{
    if (_socket) {
        apr_socket_shutdown(_socket, APR_SHUTDOWN_READWRITE);
        apr_socket_close(_socket);
        _socket = nullptr;
    }
    return true;
}
