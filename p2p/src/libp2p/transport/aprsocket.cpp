/*
 * Wraps an APR socket, made here or accepted elsewhere, from its creation to its close, and relays
 * readiness to the registered observers. The two constructors that take a port share _Create; the
 * third adopts an existing handle and enters it in the TOpenFiles count. Failures during
 * construction throw through _Fail, while later ones are only logged by _CheckStatus.
 */
#include "transport/aprsocket.h"

#include "base/topenfiles.h"
#include "log/p2plog.h"

#include <apr_strings.h>

namespace {
// Looked up once: a stranger's connections each make a socket.
const TLoggerPtr& aprSocketLogger()
{
    static const TLoggerPtr logger = getLogger("Zorbel.P2P.NetworkLayer.APRSocket");
    return logger;
}
}

APRSocket::APRSocket(const std::shared_ptr<MemoryPool>& pool, const std::string& host, uint16_t port)
    : _counter("APRSocket"), _logger(aprSocketLogger()), _pool(pool)
{
    _Create(host.c_str(), port, " remote host " + host + " port " + std::to_string(port));
}

APRSocket::APRSocket(const std::shared_ptr<MemoryPool>& pool, uint16_t port)
    : _counter("APRSocket"), _logger(aprSocketLogger()), _pool(pool)
{
    _Create(nullptr, port, " listening port " + std::to_string(port));
}

APRSocket::APRSocket(apr_socket_t* socket, const std::shared_ptr<MemoryPool>& pool)
    : _counter("APRSocket"), _logger(aprSocketLogger()), _socket(socket), _pool(pool)
{
    apr_status_t status = apr_socket_addr_get(&_info, APR_LOCAL, _socket);
    if (status != APR_SUCCESS)
        _Fail("apr_sockaddr_info_get", status, "");
    // Set and counted only after the lookup succeeded: a constructor that throws gets no
    // destructor call, so nothing would take the count back.
    _accepted = true;
    TOpenFiles::portOpened();
}

void APRSocket::_Create(const char* host, uint16_t port, const std::string& suffix)
{
    apr_status_t status = apr_sockaddr_info_get(&_info, host, APR_UNSPEC, port, 0, _pool->get());
    if (status != APR_SUCCESS)
        _Fail("apr_sockaddr_info_get", status, suffix);
    // The family comes from the resolved address, as APR_UNSPEC leaves the choice between IPv4 and
    // IPv6 to the lookup.
    status = apr_socket_create(&_socket, _info->family, SOCK_STREAM, APR_PROTO_TCP, _pool->get());
    if (status != APR_SUCCESS) {
        _socket = nullptr;
        _Fail("apr_socket_create", status, suffix);
    }
}

void APRSocket::_Fail(const std::string& operation, apr_status_t status, const std::string& suffix)
{
    P2PLog(_logger, 4, "Error creating socket %i", status);
    throw UnableToCreateSocketException(operation, status, suffix);
}

APRSocket::~APRSocket()
{
    P2PLog(_logger, 0, "Starting to destroy APRSocket");
    // The members go after this body, so _pool is still held while the handle is closed.
    if (_socket) {
        // Shutdown fails on a socket that never connected; that is only logged, and the close
        // follows all the same.
        _CheckStatus(apr_socket_shutdown(_socket, APR_SHUTDOWN_READWRITE), "shutdown socket");
        _CheckStatus(apr_socket_close(_socket), "close socket");
        if (_accepted)
            TOpenFiles::portClosed();
    }
    P2PLog(_logger, 0, "Finished destroying APRSocket");
}

bool APRSocket::SetKeepAlive()
{
    return _CheckStatus(apr_socket_opt_set(_socket, APR_SO_KEEPALIVE, 1), "Set keep alive");
}

bool APRSocket::_CheckStatus(apr_status_t status, const char* operation)
{
    if (status == APR_SUCCESS)
        return true;
    char text[1000];
    apr_strerror(status, text, sizeof text);
    P2PLog(_logger, 1, "Unable to %s %s", operation, text);
    return false;
}

// Get hands out a shared_ptr, which keeps the observer alive during its call; one that Get does
// not yield is skipped.
void APRSocket::OnCanRead()
{
    // Every readable report of every socket: the walk by value.
    for (auto it = Walk(); !it.IsDone(); it.Next())
        if (std::shared_ptr<NetworkEventsCallbackInterface> observer; it.Get(observer))
            observer->OnCanRead();
}

void APRSocket::OnCanWrite()
{
    for (auto it = CreateIterator(); !it->IsDone(); it->Next())
        if (std::shared_ptr<NetworkEventsCallbackInterface> observer; it->Get(observer))
            observer->OnCanWrite();
}
