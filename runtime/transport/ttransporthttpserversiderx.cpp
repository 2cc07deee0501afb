#include "platform/tloopbackpeer.h"
#include <apr_portable.h>
#include "transport/ttransporthttpserversiderx.h"

#include "base/tfatalexceptionfilter.h"
#include "base/ttimings.h"
#include "log/tlogtext.h"
#include "transport/thttpanswer.h"
#include "base/tidletrim.h"

#include <libxml/parser.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <system_error>
#include <thread>
#include <vector>

namespace {
const int kBacklog = 128;

std::string lowerCase(std::string text)
{
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

std::string trimmed(const std::string& text)
{
    const std::string::size_type first = text.find_first_not_of(" \t");
    if (first == std::string::npos)
        return std::string();
    const std::string::size_type last = text.find_last_not_of(" \t\r");
    return text.substr(first, last - first + 1);
}

// A strictly decimal length, or -1.
long long parseLength(const std::string& text)
{
    if (text.empty() || text.size() > 18)
        return -1;
    long long value = 0;
    for (char c : text) {
        if (c < '0' || c > '9')
            return -1;
        value = value * 10 + (c - '0');
    }
    return value;
}
}

namespace {
// Set on the threads that serve one connection each.
thread_local bool t_serving = false;
}

TTransportHttpServerSideRx::TTransportHttpServerSideRx(const std::string& name, uint16_t port)
    : TTransportRx(name, "HTTP." + name), _name(name), _port(port), _configuredPort(port)
{
    // Connections parse on threads of their own: libxml2 must be set up
    // before the first of them (a race in its lazy set-up deadlocks).
    xmlInitParser();
}

TTransportHttpServerSideRx::~TTransportHttpServerSideRx()
{
    closeListener();
    // Workers use this transport until they end.
    std::unique_lock<std::mutex> guard(_countMutex);
    _countChanged.wait(guard, [this] { return _connections == 0 && _workers == 0; });
}

bool TTransportHttpServerSideRx::doOpen()
{
    if (!_stop.valid())
        return false;
    const uint16_t port = _listener.listen(_configuredPort, kBacklog);
    // Workers woken for the same arrival try it in turn: who comes too late
    // must find nothing rather than wait.
    std::shared_ptr<TSocket> listener = _listener.get();
    if (port == 0 || !listener || !listener->setTimeout(0)) {
        _listener.close();
        return false;
    }
    _port = port;
    std::lock_guard<std::mutex> guard(_countMutex);
    // The workers of the last listener are gone (closing waited for them).
    _stop.clear();
    _stopServing.clear();
    ++_generation;
    _closing = false;
    _interrupted = false;
    _acceptFailed = false;
    return true;
}

bool TTransportHttpServerSideRx::doClose()
{
    closeListener();
    // Requests still being served reach the interface's command tree: its
    // owner may be torn down once this returns. A connection thread that
    // closes the transport itself cannot wait for itself.
    std::unique_lock<std::mutex> guard(_countMutex);
    if (!t_serving)
        _countChanged.wait(guard, [this] { return _connections == 0 && _workers == 0; });
    return true;
}

void TTransportHttpServerSideRx::changed()
{
    // Only stopping is waited for: no thread is woken for each connection.
    if (stopping()) {
        _countChanged.notify_all();
        _receiverWait.notify_all();
    } else if (_workers == 0) {
        _receiverWait.notify_all();
    }
}

void TTransportHttpServerSideRx::stopBecause(bool& reason)
{
    reason = true;
    _stop.raise();
    changed();
}

void TTransportHttpServerSideRx::closeListener()
{
    _stopServing.raise();
    std::unique_lock<std::mutex> guard(_countMutex);
    stopBecause(_closing);
    guard.unlock();
    _listener.interrupt();
    guard.lock();
    // The waiting workers still use the socket: it is closed once they have let go.
    _countChanged.wait(guard, [this] { return _watching == 0; });
    guard.unlock();
    _listener.close();
}

void TTransportHttpServerSideRx::interrupt()
{
    {
        std::lock_guard<std::mutex> guard(_countMutex);
        stopBecause(_interrupted);
    }
    _listener.interrupt();
}

bool TTransportHttpServerSideRx::receive()
{
    if (!isOpen() && !open())
        return false;
    // The workers accept; this thread only sees that they do and waits for
    // the listener to fail or be interrupted.
    std::unique_lock<std::mutex> guard(_countMutex);
    if (_workers == 0 && !stopping() && !startWorker())
        return false;
    _receiverWait.wait(guard, [this] { return stopping() || _workers == 0; });
    if (_acceptFailed) {
        _acceptFailed = false;
        return false;
    }
    return !_closing && !_interrupted;
}

bool TTransportHttpServerSideRx::startWorker()
{
    ++_workers;
    try {
        std::thread([this] { work(); }).detach();
    } catch (const std::system_error&) {
        --_workers;
        changed();
        LOG4CXX_ERROR(logger(), "no thread to accept connections");
        return false;
    }
    return true;
}

void TTransportHttpServerSideRx::work()
{
    t_serving = true;
    const int64_t idleLimit = TTimings::get(TTimings::HttpWorkerIdleExpiry);
    std::unique_lock<std::mutex> guard(_countMutex);
    const unsigned generation = _generation;
    std::shared_ptr<TSocket> listener = _listener.get();
    TConnectionWatch watch(listener ? listener->descriptor() : -1, _stop);
    if (!watch.valid() && !stopping()) {
        LOG4CXX_ERROR(logger(), "no wait on the listener");
        stopBecause(_acceptFailed);
    }
    while (!stopping() && generation == _generation) {
        // The last worker waits without a limit: the pool never empties.
        const int64_t limit = _workers > 1 ? idleLimit : -1;
        ++_watching;
        guard.unlock();
        const TConnectionWatch::Event event = watch.wait(limit);
        apr_status_t status = APR_SUCCESS;
        std::unique_ptr<TSocket> connection;
        if (event == TConnectionWatch::Arrival)
            connection = listener->acceptOne(status);
        // Asked outside the lock: the kernel's answer takes a moment, and
        // the other workers go on meanwhile.
        const bool ownUsers = connection && isThisUsersConnection(*connection);
        guard.lock();
        --_watching;
        if (stopping() || generation != _generation) {
            changed();
            break;
        }
        if (event == TConnectionWatch::TimedOut) {
            // Idle for long while another waits as well: one fewer.
            if (_watching > 0)
                break;
            continue;
        }
        if (!connection) {
            // Another worker took the arrival, or the client gave up before.
            if (event == TConnectionWatch::Arrival &&
                (APR_STATUS_IS_EAGAIN(status) || APR_STATUS_IS_ECONNABORTED(status) || APR_STATUS_IS_EINTR(status)))
                continue;
            stopBecause(_acceptFailed);
            break;
        }
        LOG4CXX_TRACE(logger(), "Http server received data");
        // Another user's connections never take a place: a flood of them
        // cannot crowd this user's requests out.
        if (!ownUsers) {
            guard.unlock();
            refuseOtherUser(std::move(connection));
            guard.lock();
            continue;
        }
        if (_connections >= MaxConnections) {
            guard.unlock();
            const std::string answer = THttpAnswer::plain(503, "busy");
            connection->setTimeout(TTimings::get(TTimings::SocketTimeout));
            connection->send(answer.data(), answer.size());
            connection.reset();
            guard.lock();
            continue;
        }
        ++_connections;
        // Nobody else waits: the next connections would wait in the backlog
        // until one is done.
        if (_watching == 0)
            startWorker();
        guard.unlock();
        serve(std::move(connection), watch);
        guard.lock();
        --_connections;
        changed();
    }
    --_workers;
    changed();
}

bool TTransportHttpServerSideRx::isThisUsersConnection(TSocket& connection)
{
    // Only the user's own programs may talk to the interface. The two ends
    // are those APR holds from the listener's address and the accept.
    apr_socket_t* socket = connection._getSocket();
    apr_sockaddr_t* local = nullptr;
    apr_sockaddr_t* peer = nullptr;
    return socket && apr_socket_addr_get(&local, APR_LOCAL, socket) == APR_SUCCESS &&
           apr_socket_addr_get(&peer, APR_REMOTE, socket) == APR_SUCCESS &&
           TLoopbackPeer::isSameUser(reinterpret_cast<const sockaddr&>(local->sa),
                                     reinterpret_cast<const sockaddr&>(peer->sa));
}

void TTransportHttpServerSideRx::refuseOtherUser(std::unique_ptr<TSocket> connection)
{
    // Each refusal costs a line at most once a period, however many come.
    _otherUserRefusals.note([&](const TThrottledLine::Since& since) {
        LOG4CXX_WARN(logger(), "request refused: the connection is not of this user" << since);
    });
    const std::string answer = THttpAnswer::plain(403, "forbidden");
    // A refused client that reads nothing holds this worker a short while only.
    connection->setTimeout(TTimings::get(TTimings::SocketTimeout));
    connection->send(answer.data(), answer.size());
}

void TTransportHttpServerSideRx::serve(std::unique_ptr<TSocket> connection, TConnectionWatch& watch)
{
    try {
        serveRequest(std::move(connection), watch);
    } catch (...) {
        TFatalExceptionFilter::reportCurrentException();
    }
}

void TTransportHttpServerSideRx::serveRequest(std::unique_ptr<TSocket> connection, TConnectionWatch& watch)
{
    HttpRequest http;
    const int refusal = readHttp(*connection, http);
    if (refusal < 0) {
        LOG4CXX_DEBUG(logger(), "HTTP read aborted");
        return;
    }
    if (refusal == 0 && !isOwnOrigin(http)) {
        LOG4CXX_WARN(logger(), "request refused: host \"" << http.host << "\", origin \"" << http.origin << "\"");
        const std::string answer = THttpAnswer::plain(403, "forbidden");
        connection->send(answer.data(), answer.size());
        return;
    }
    if (refusal > 0) {
        LOG4CXX_DEBUG(logger(), "HTTP request refused with " << refusal);
        const std::string answer = THttpAnswer::plain(refusal, THttpAnswer::statusLine(refusal).substr(9));
        connection->send(answer.data(), answer.size());
        return;
    }

    Request request(std::move(connection), http.url, &watch);
    if (!toRequest(http, request)) {
        request.replyRaw(THttpAnswer::plain(400, "the body is not XML"));
        return;
    }

    {
        TStopRequest::Scope stoppable(_stopServing);
        notifyListeners(request);
    }
    if (!request.hasReplied() && !request.isAbandoned()) {
        // Every request gets an answer, also when no listener took it.
        request.replyRaw(THttpAnswer::plain(500, "no answer"));
    }
    // What a large request took is given back once such messages stop.
    if (http.body.size() >= TIdleTrim::LargeMessageBytes)
        TIdleTrim::instance().noteHeapChurn();
}

bool TTransportHttpServerSideRx::toRequest(const HttpRequest& http, TRequest& request)
{
    if (http.method == "POST" && !http.body.empty()) {
        TXMLDoc document;
        document.fromBuffer(http.body.c_str(), static_cast<int>(http.body.size() + 1));
        const std::string root = document.rootName();
        if (root.empty())
            return false;
        const std::string type = document.getAttribute("/TMsg/TReq[1]", "Type");
        if (type.find("/Ping") != std::string::npos) {
            static const TLoggerPtr ping = getLogger("Zorbel.PING");
            LOG4CXX_TRACE(ping, "HTTP POST Receiving. URL: " << TLogText::loggable(http.url) << ". Payload:\n"
                                                              << TLogText::loggable(http.body));
        } else {
            LOG4CXX_TRACE(logger(), "<-- RX: URL: " << TLogText::loggable(http.url) << ". Payload:\n"
                                                   << TLogText::loggable(http.body));
        }
        if (root == "TMsg") {
            // The parsed body becomes the request as it is: a large one is not copied.
            request.moveRootFrom(document);
            request.setType(http.url);
            request.setMethod(http.method);
        } else {
            request.setElementType(http.url, 0);
            request.setElementMethod(http.method, 0);
            request.setBodyXML(&document, 0);
        }
        return true;
    }
    if (http.url.find("/TFile") == std::string::npos)
        LOG4CXX_TRACE(logger(), "<-- RX: HTTP GET. URL: " << TLogText::loggable(http.url));
    request.setMethod(http.method);
    request.setType(http.url);
    return true;
}

namespace {
using Clock = std::chrono::steady_clock;

// The receives of one request, all within its read time.
class RequestReceiver
{
public:
    explicit RequestReceiver(TSocket& connection)
        : _connection(connection),
          _deadline(Clock::now() + std::chrono::microseconds(TTimings::get(TTimings::HttpRequestReadTimeout)))
    {
    }

    // Appends what one receive within what is left of the time brings; 0
    // when nothing came (late then tells whether the time ran out).
    std::size_t receiveInto(std::string& text)
    {
        const auto left = std::chrono::duration_cast<std::chrono::microseconds>(_deadline - Clock::now()).count();
        if (left <= 0) {
            _late = true;
            return 0;
        }
        _connection.setTimeout(left);
        apr_socket_t* socket = _connection._getSocket();
        apr_size_t got = sizeof(_buffer);
        // Not TSocket::recv, which closes on a time-out: the 408 still has to go out.
        const apr_status_t status = socket ? apr_socket_recv(socket, _buffer, &got) : APR_EGENERAL;
        if (status != APR_SUCCESS) {
            _late = APR_STATUS_IS_TIMEUP(status) || APR_STATUS_IS_EAGAIN(status) || Clock::now() >= _deadline;
            return 0;
        }
        text.append(_buffer, got);
        return static_cast<std::size_t>(got);
    }
    bool late() const { return _late; }

private:
    TSocket& _connection;
    const Clock::time_point _deadline;
    char _buffer[2048];
    bool _late = false;
};

// What was read up to the end of the header block, and what came after it.
struct RequestHead
{
    std::string text;
    std::string::size_type end = std::string::npos;
    // "\r\n", or "\n" when the block ends with two bare line feeds.
    std::string lineEnd;

    std::string header() const { return text.substr(0, end); }
    std::string rest() const { return text.substr(end + 2 * lineEnd.size()); }
};

// Receives up to the header block's end: 0, else the status to refuse with
// (-1: the peer went away).
int receiveHead(RequestReceiver& receiver, RequestHead& head, std::size_t maxSize, const TLoggerPtr& logger)
{
    while (head.end == std::string::npos) {
        if (receiver.receiveInto(head.text) == 0) {
            if (receiver.late())
                return 408;
            if (!head.text.empty())
                LOG4CXX_ERROR(logger, "Aborted while receiving HTTP header");
            return -1;
        }
        const std::string::size_type crlf = head.text.find("\r\n\r\n");
        const std::string::size_type lf = head.text.find("\n\n");
        if (crlf != std::string::npos && (lf == std::string::npos || crlf < lf)) {
            head.end = crlf;
            head.lineEnd = "\r\n";
        } else if (lf != std::string::npos) {
            head.end = lf;
            head.lineEnd = "\n";
        } else if (head.text.size() > maxSize) {
            return 413;
        }
    }
    return head.end > maxSize ? 413 : 0;
}

// The header block's lines, without their line ends.
std::vector<std::string> splitLines(const std::string& header)
{
    std::vector<std::string> lines;
    std::string::size_type start = 0;
    while (start <= header.size()) {
        std::string::size_type end = header.find('\n', start);
        if (end == std::string::npos)
            end = header.size();
        std::string line = header.substr(start, end - start);
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        lines.push_back(line);
        start = end + 1;
    }
    return lines;
}

// Method, URL, version: 0, else 400.
int readRequestLine(const std::string& line, TTransportHttpServerSideRx::HttpRequest& request)
{
    std::vector<std::string> parts;
    std::string::size_type at = 0;
    while (at < line.size()) {
        const std::string::size_type blank = line.find(' ', at);
        const std::string::size_type end = blank == std::string::npos ? line.size() : blank;
        if (end > at)
            parts.push_back(line.substr(at, end - at));
        at = end + 1;
    }
    if (parts.size() < 3 || parts[2].compare(0, 5, "HTTP/") != 0 || parts[1].empty() || parts[1][0] != '/')
        return 400;
    request.method = parts[0];
    request.url = parts[1];
    return 0;
}

// The header fields after the request line: the body's length, Host and
// Origin. 0, else 400.
int readHeaderFields(const std::vector<std::string>& lines, TTransportHttpServerSideRx::HttpRequest& request,
                     long long& length)
{
    bool hasLength = false;
    bool hasHost = false;
    for (std::size_t i = 1; i < lines.size(); ++i) {
        const std::string::size_type colon = lines[i].find(':');
        if (colon == std::string::npos)
            continue;
        const std::string name = lowerCase(trimmed(lines[i].substr(0, colon)));
        const std::string value = trimmed(lines[i].substr(colon + 1));
        if (name == "content-length") {
            const long long parsed = parseLength(value);
            // Two lengths that differ leave the body's end to guesswork.
            if (parsed < 0 || (hasLength && parsed != length))
                return 400;
            hasLength = true;
            length = parsed;
        } else if (name == "transfer-encoding") {
            // Chunked bodies are not spoken here.
            return 400;
        } else if (name == "host") {
            if (hasHost)
                return 400;
            hasHost = true;
            request.host = value;
        } else if (name == "origin") {
            // A second Origin must not hide the first: the request is refused.
            if (request.hasOrigin)
                request.duplicateOrigin = true;
            request.hasOrigin = true;
            request.origin = request.duplicateOrigin ? request.origin + "\", \"" + value : value;
        }
    }
    return hasHost ? 0 : 400;
}

// Receives the rest of a body of the length: 0, else 408 or -1. One request
// per connection: what follows the declared body is not ours.
int receiveBody(RequestReceiver& receiver, std::size_t length, std::string& body, const TLoggerPtr& logger)
{
    while (body.size() < length) {
        if (receiver.receiveInto(body) == 0) {
            if (receiver.late())
                return 408;
            LOG4CXX_ERROR(logger, "aborting read early due to bad read");
            return -1;
        }
    }
    body.resize(length);
    return 0;
}
}

int TTransportHttpServerSideRx::readHttp(TSocket& connection, HttpRequest& request)
{
    LOG4CXX_TRACE(logger(), "Starting readHttp");
    RequestReceiver receiver(connection);
    RequestHead head;
    int refusal = receiveHead(receiver, head, MaxHeaderSize, logger());
    if (refusal != 0)
        return refusal;
    const std::vector<std::string> lines = splitLines(head.header());
    refusal = readRequestLine(lines.front(), request);
    long long length = 0;
    if (refusal == 0)
        refusal = readHeaderFields(lines, request, length);
    if (refusal != 0)
        return refusal;
    if (static_cast<unsigned long long>(length) > maxMessageSize())
        return 413;
    std::string body = head.rest();
    refusal = receiveBody(receiver, static_cast<std::size_t>(length), body, logger());
    if (refusal != 0)
        return refusal;
    request.body = std::move(body);
    connection.setTimeout(TTimings::get(TTimings::SocketTimeout));
    // Not yet known to be XML (nor small): its length and a masked beginning only.
    LOG4CXX_TRACE(logger(), "Read from http " << request.method << " " << TLogText::loggable(request.url) << " "
                  << request.body.size() << " bytes " << TLogText::beginning(request.body));
    return 0;
}

bool TTransportHttpServerSideRx::isOwnOrigin(const HttpRequest& request) const
{
    const std::string port = std::to_string(_port.load());
    const std::string host = lowerCase(request.host);
    if (host != "127.0.0.1:" + port && host != "localhost:" + port)
        return false;
    if (request.duplicateOrigin)
        return false;
    if (!request.hasOrigin)
        return true;
    const std::string origin = lowerCase(request.origin);
    return origin == "http://127.0.0.1:" + port || origin == "http://localhost:" + port;
}
