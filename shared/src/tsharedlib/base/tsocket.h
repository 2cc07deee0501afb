#pragma once
#include "base/tmempool.h"
#include "log/tloggerptr.h"

#include <apr_network_io.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

// The blocking IPv4 TCP socket of the runtime. The APR socket is created and
// the address resolved at first need. Every failure is a DEBUG line on
// "Zorbel.RT.SOCK" and a false or zero result; nothing throws.
//
// The host "localhost" binds and connects to the loopback address only, so
// that a local server is not reachable from the network; a server meant for
// every interface says so with "0.0.0.0".
class TSocket
{
public:
    // The callback owns the accepted socket.
    using AcceptCallback = std::function<bool(std::unique_ptr<TSocket> socket, void* userData)>;

    TSocket(const std::string& host, uint16_t port);
    ~TSocket();
    TSocket(const TSocket&) = delete;
    TSocket& operator=(const TSocket&) = delete;

    const std::string& getHost() const { return _host; }
    uint16_t getPort() const { return _port; }

    // A backlog of 1 drops bursts of connections; servers pass more.
    bool bindAndListen(int backlog = 1);
    // Blocking with this time-out (microseconds) for every later operation.
    bool setTimeout(int64_t timeout);
    bool accept(const AcceptCallback& callback, void* userData);
    // The next connection; none on failure, with APR's status. On a
    // listener with time-out 0 it does not wait: EAGAIN says none waited
    // (not logged, since workers that share a listener meet it often).
    std::unique_ptr<TSocket> acceptOne(apr_status_t& status);
    bool connect();
    // Sends every byte or answers false.
    bool send(const char* data, size_t length);
    // Sends a head and a body as one stream, without joining them first.
    bool send(const char* head, size_t headLength, const char* body, size_t bodyLength);
    // Sends the pieces as one stream in their order, without joining them.
    bool send(std::vector<std::string_view> pieces);
    // One receive; 0 on failure or at the end of the stream, which also closes the socket.
    size_t recv(char* buffer, size_t capacity);
    // True when readable within the time-out (microseconds).
    bool poll(int64_t timeout);
    bool sendFile(const std::string& path, apr_hdtr_t* headersAndTrailers);
    // How much waiting data a liveness test may discard: bytes, and time
    // spent discarding them (microseconds). Each test uses up what it spends.
    struct DrainBudget
    {
        std::size_t bytes;
        int64_t time;
    };
    // Alive unless the peer closed or the connection failed; discards waiting
    // data within the budget. A peer that sends beyond it (more bytes, or
    // for longer) is taken for gone: the socket is closed and the answer is
    // false.
    bool isConnected(DrainBudget& budget);
    // The same with a budget of its own (DefaultDrainBytes, the socket time-out).
    bool isConnected();
    static const std::size_t DefaultDrainBytes = 64 * 1024;
    bool close();
    // Closes once the peer has closed its side: what it still sends is
    // discarded (up to DefaultDrainBytes), and after wait (microseconds) the
    // socket is closed all the same.
    void closeAfterPeer(int64_t wait);
    // One step of that, for a caller that waits for the peer itself:
    // discards what the peer sent so far without waiting (counted in
    // discarded). Closed: the peer has closed and so has this socket;
    // GiveUp: it failed or sent beyond DefaultDrainBytes, and the caller
    // closes.
    enum class PeerEnd
    {
        Open,
        Closed,
        GiveUp
    };
    PeerEnd discardUntilPeerEnd(std::size_t& discarded);
    // The system's descriptor, for waiting on; -1 when there is none.
    int descriptor();
    // Ends the sending side only: the peer reads the end of the stream while
    // this side still owns the connection.
    bool shutdownSending();

    apr_socket_t* _getSocket();
    // The port actually bound (useful after binding port 0), or 0.
    uint16_t boundPort();

private:
    TSocket(apr_socket_t* accepted, std::unique_ptr<TMemPool> pool, const std::string& host, uint16_t port);
    apr_sockaddr_t* address();
    void logFailure(const char* text, apr_status_t status);
    // One write of what the socket takes of the count pieces, never
    // signalled when the peer has gone; waits within the socket's time-out
    // while it would block. 0, or the error number.
    int writeSome(apr_socket_t* sock, const std::string_view* pieces, size_t count, size_t& sent);
    // Sends every byte of the count pieces, each view moved past what went.
    bool sendPieces(std::string_view* pieces, size_t count);

    TLoggerPtr _logger;
    apr_socket_t* _socket = nullptr;
    apr_sockaddr_t* _address = nullptr;
    std::unique_ptr<TMemPool> _pool;
    std::string _host;
    uint16_t _port;
};
