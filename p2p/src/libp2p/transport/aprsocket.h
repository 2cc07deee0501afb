#pragma once
#include "base/memorypool.h"
#include "base/tmemorycounter.h"
#include "core/callbackstorageweak.h"
#include "log/tloggerptr.h"
#include "transport/networkeventscallbackinterface.h"
#include "transport/unabletocreatesocketexception.h"

#include <apr_network_io.h>

#include <cstdint>
#include <memory>
#include <string>

// Owns one APR socket handle and its address, and passes the socket's
// readiness on to its observers. The handle is shut down and closed only when
// the last holder goes, so it stays open while a pollset still watches it.
// Each constructor throws UnableToCreateSocketException.
class APRSocket : public CallbackStorageWeak<NetworkEventsCallbackInterface>,
                  public NetworkEventsCallbackInterface
{
public:
    // An outgoing socket to host:port, not yet connected; GetInfo is the
    // remote address. pool: the socket's own pool.
    APRSocket(const std::shared_ptr<MemoryPool>& pool, const std::string& host, uint16_t port);
    // A socket for listening on port of every local address.
    APRSocket(const std::shared_ptr<MemoryPool>& pool, uint16_t port);
    // An accepted connection, allocated from pool; GetInfo is the local
    // address. Its file counts as the peer port's (TOpenFiles).
    APRSocket(apr_socket_t* socket, const std::shared_ptr<MemoryPool>& pool);
    ~APRSocket() override;

    apr_socket_t* GetSocket() const { return _socket; }
    apr_sockaddr_t* GetInfo() const { return _info; }
    bool SetKeepAlive();

    void OnCanRead() override;
    void OnCanWrite() override;

private:
    // host: null for the wildcard address.
    void _Create(const char* host, uint16_t port, const std::string& suffix);
    [[noreturn]] void _Fail(const std::string& operation, apr_status_t status, const std::string& suffix);
    bool _CheckStatus(apr_status_t status, const char* operation);

    TMemoryCounter _counter;
    TLoggerPtr _logger;
    apr_socket_t* _socket = nullptr;
    apr_sockaddr_t* _info = nullptr;
    std::shared_ptr<MemoryPool> _pool;
    bool _accepted = false;
};
