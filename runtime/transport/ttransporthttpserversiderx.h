#pragma once
#include "transport/tconnectionwatch.h"
#include "transport/tlistenerslot.h"
#include "base/tsocket.h"
#include "base/tstoprequest.h"
#include "base/tthrottledline.h"
#include "command/trequest.h"
#include "command/tresponse.h"
#include "command/ttransportrx.h"

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

// The local HTTP/1.1 server of the browser pages: one request per
// connection, each connection read and served by one worker of a pool (at
// most MaxConnections, idle ones kept for a while) with a deadline and a size
// cap, so a slow client holds up nobody else. Idle workers all wait on the
// listener and an arrival wakes one of them, which serves what it accepted
// itself: a request waits for no hand-over between threads, and no worker
// wakes another. While all serve, the last to take a connection starts one
// more to wait. Requests
// must name this server in "Host" (and in "Origin" when they carry one):
// pages of other sites cannot reach it through the browser.
class TTransportHttpServerSideRx : public TTransportRx
{
public:
    class Request;

    // port 0 takes a free port (see getPort once open).
    TTransportHttpServerSideRx(const std::string& name, uint16_t port);
    ~TTransportHttpServerSideRx() override;

    bool receive() override;
    void interrupt() override;

    // The port listened on (the bound one after binding port 0).
    uint16_t getPort() const { return _port.load(); }
    // "127.0.0.1:<port>", the port asked for until one is bound.
    std::string listeningAddress() const override { return "127.0.0.1:" + std::to_string(getPort()); }
    bool listens() const override { return true; }

    // Connections served at once; above this an arrival is refused with 503.
    static const int MaxConnections = 64;
    // The largest request header block read.
    static const std::size_t MaxHeaderSize = 64 * 1024;

    struct HttpRequest
    {
        std::string method;
        std::string url;
        std::string body;
        std::string host;
        std::string origin;
        bool hasOrigin = false;
        // More than one "Origin": which one counts is not to be guessed.
        bool duplicateOrigin = false;
    };
    // Reads one request; 0 when read, else the status to refuse it with
    // (0 is also not returned when the peer went away: then -1). Two
    // "Content-Length" headers of different values are refused with 400.
    int readHttp(TSocket& connection, HttpRequest& request);
    // Whether Host and Origin name this server (a request with two Origin
    // headers does not).
    bool isOwnOrigin(const HttpRequest& request) const;
    // Fills the request with what was read: a posted envelope becomes the
    // request, another posted document the body of its one element; false
    // when a posted body is not XML.
    bool toRequest(const HttpRequest& http, TRequest& request);

protected:
    bool doOpen() override;
    bool doClose() override;

private:
    // A worker: waits on the listener beside the other idle workers and
    // serves what it accepted, until it has been idle too long while another
    // waits too, or the listener fails or is closed.
    void work();
    // With _countMutex held: starts one more worker; false when no thread
    // could be started.
    bool startWorker();
    // With _countMutex held: workers stop accepting and leave.
    bool stopping() const { return _closing || _interrupted || _acceptFailed; }
    // With _countMutex held: stopping, and every waiting worker told.
    void stopBecause(bool& reason);
    // With _countMutex held: wakes whoever waits for what changed.
    void changed();
    // Stops accepting: the accepting worker returns, then the socket is closed.
    void closeListener();
    // Whether the peer is a program of this process's user.
    static bool isThisUsersConnection(TSocket& connection);
    // Answers 403 and closes; logged at most once a period with a count.
    void refuseOtherUser(std::unique_ptr<TSocket> connection);
    // watch: the worker's, where the answered connection waits for its
    // client's close.
    void serve(std::unique_ptr<TSocket> connection, TConnectionWatch& watch);
    void serveRequest(std::unique_ptr<TSocket> connection, TConnectionWatch& watch);

    const std::string _name;
    // Written by the opening thread, read by tests and connection threads.
    std::atomic<uint16_t> _port;
    const uint16_t _configuredPort;
    TListenerSlot _listener;
    // Connections of other users refused and not yet reported; locks itself.
    TThrottledLine _otherUserRefusals{TTimings::HttpRefusalLogPeriod, {"connection", "refused"}};
    std::mutex _countMutex;
    // The waits of closing: told of each change only once closing.
    std::condition_variable _countChanged;
    // The receiving thread's wait: told when workers stop or none is left.
    std::condition_variable _receiverWait;
    // Wakes the workers waiting on the listener when they are to leave.
    TConnectionWatch::StopSignal _stop;
    // Asks the requests being served to stop once closing: a long one (a
    // listing of many rows) ends early instead of holding the close up.
    TStopRequest _stopServing;
    // The rest under _countMutex. Accepted connections being served.
    int _connections = 0;
    // The workers, and those waiting on the listener or accepting from it,
    // which closing waits for before the socket goes.
    int _workers = 0;
    int _watching = 0;
    // Counts the listeners opened: a worker of an earlier one leaves.
    unsigned _generation = 0;
    bool _closing = false;
    bool _interrupted = false;
    // Accepting failed: the receiving thread closes and opens again.
    bool _acceptFailed = false;
};

// One HTTP request and the only record of its connection, which it owns:
// destroying it closes the connection.
class TTransportHttpServerSideRx::Request : public TRequest
{
public:
    // Once answered, the connection waits for its client's close in watch
    // (which must outlive the request), or on the spot without one.
    Request(std::unique_ptr<TSocket> connection, const std::string& url, TConnectionWatch* watch = nullptr);
    ~Request() override;

    // The peer has gone.
    bool isAbandoned() const override;
    // Writes the response on the connection (nothing when the peer has gone)
    // and closes it. True in either case.
    bool reply(TResponse& response);
    // Writes a whole answer made elsewhere and closes.
    void replyRaw(const std::string& bytes);
    bool hasReplied() const { return _replied; }
    void setTraceLogger(const TLoggerPtr& logger) { _traceLogger = logger; }

private:
    void sendFile(const std::string& path, int descriptor);
    void finish();

    // Whether the peer is still there; what it sent after its request is
    // discarded, within the request's size cap and read time-out in all.
    bool peerIsThere() const;

    std::unique_ptr<TSocket> _connection;
    TConnectionWatch* const _watch;
    mutable TSocket::DrainBudget _drain;
    mutable bool _gone = false;
    const std::string _url;
    TLoggerPtr _traceLogger;
    bool _replied = false;
};
