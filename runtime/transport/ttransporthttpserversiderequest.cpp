// The request of one HTTP connection and how responses are written on it.
#include "transport/ttransporthttpserversiderx.h"

#include "base/ttimestamp.h"
#include "base/ttimings.h"
#include "log/tlogtext.h"
#include "transport/thttpanswer.h"
#include "base/tidletrim.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string_view>
#include <vector>

namespace {
const TLoggerPtr& pingLogger()
{
    static const TLoggerPtr logger = getLogger("Zorbel.PING");
    return logger;
}

// The path part of a URL, without its query.
std::string pathOf(const std::string& url)
{
    return url.substr(0, url.find_first_of("?#"));
}
}

TTransportHttpServerSideRx::Request::Request(std::unique_ptr<TSocket> connection, const std::string& url,
                                             TConnectionWatch* watch)
    : _connection(std::move(connection)),
      _watch(watch),
      _drain{TTransportRx::maxMessageSize(), TTimings::get(TTimings::HttpRequestReadTimeout)},
      _url(url)
{
}

TTransportHttpServerSideRx::Request::~Request()
{
    finish();
}

void TTransportHttpServerSideRx::Request::finish()
{
    if (!_connection)
        return;
    // The client, told "Connection: close", closes first once it has the
    // answer: the TIME_WAIT of the connection stays on its side. What it
    // still sends is discarded; one that holds on is cut off after a while.
    const int64_t wait = TTimings::get(TTimings::HttpClientCloseWait);
    if (_gone)
        _connection->close();
    else if (_watch)
        _watch->linger(std::move(_connection), wait);
    else
        _connection->closeAfterPeer(wait);
}

bool TTransportHttpServerSideRx::Request::peerIsThere() const
{
    // Once gone (closed for sending too much, among others), always gone.
    if (!_gone && !(_connection && _connection->isConnected(_drain)))
        _gone = true;
    return !_gone;
}

bool TTransportHttpServerSideRx::Request::isAbandoned() const
{
    return !peerIsThere();
}

void TTransportHttpServerSideRx::Request::replyRaw(const std::string& bytes)
{
    _replied = true;
    if (peerIsThere())
        _connection->send(bytes.data(), bytes.size());
    finish();
}

bool TTransportHttpServerSideRx::Request::reply(TResponse& response)
{
    _replied = true;
    if (!peerIsThere()) {
        finish();
        return true;
    }
    // The head and the body's pieces go out as they are, without being joined.
    std::string head;
    std::string xml;
    std::vector<std::string_view> pieces{std::string_view()};
    size_t bodySize = 0;
    switch (response.getReplyKind()) {
    case TResponse::ReplyFile:
        sendFile(response.getText(), response.getFileDescriptor());
        finish();
        return true;
    case TResponse::ReplyText: {
        if (response.getTextPieces().empty())
            pieces.emplace_back(response.getText());
        for (const std::string& piece : response.getTextPieces())
            pieces.emplace_back(piece);
        for (const std::string_view& piece : pieces)
            bodySize += piece.size();
        const std::string type = THttpAnswer::knownContentType(pathOf(_url));
        head = THttpAnswer::header(200, type.empty() ? "text/xml; charset=utf-8" : type, bodySize);
        break;
    }
    default: {
        const int status = response.getNumElements() == 1 ? response.getStatus(0) : 200;
        xml = response.toString();
        pieces.emplace_back(xml);
        bodySize = xml.size();
        head = THttpAnswer::header(status, "text/xml; charset=utf-8", xml.size());
        break;
    }
    }
    pieces[0] = head;
    if (pingLogger()->isTraceEnabled() || (_traceLogger && _traceLogger->isTraceEnabled())) {
        std::string answer;
        for (const std::string_view& piece : pieces)
            answer += piece;
        const TLoggerPtr& trace =
            (!_traceLogger || answer.find("/Ping") != std::string::npos) ? pingLogger() : _traceLogger;
        LOG4CXX_TRACE(trace, "--> TX: " << TLogText::loggable(answer));
    }
    _connection->send(std::move(pieces));
    // Making a large answer leaves free pages amid the heap: given back once
    // the large answers stop, the program that goes idle after them stays small.
    if (head.size() + bodySize >= TIdleTrim::LargeMessageBytes)
        TIdleTrim::instance().noteHeapChurn();
    finish();
    return true;
}

void TTransportHttpServerSideRx::Request::sendFile(const std::string& path, int descriptor)
{
    // Only what the verb opened is sent; the path may name something else by now.
    std::string bytes;
    bool read = false;
    struct stat status{};
    if (descriptor >= 0 && ::fstat(descriptor, &status) == 0 && S_ISREG(status.st_mode)) {
        read = true;
        char buffer[16384];
        off_t offset = 0;
        for (;;) {
            const ssize_t got = ::pread(descriptor, buffer, sizeof(buffer), offset);
            if (got < 0 && errno == EINTR)
                continue;
            if (got < 0) {
                read = false;
                break;
            }
            if (got == 0)
                break;
            bytes.append(buffer, static_cast<std::size_t>(got));
            offset += got;
        }
    }
    if (!read) {
        static const TLoggerPtr logger = getLogger("Zorbel.RT.TRN.HTTP");
        LOG4CXX_INFO(logger, "Unable to send file " << path);
        const std::string answer = THttpAnswer::plain(404, "Not Found");
        _connection->send(answer.data(), answer.size());
        return;
    }
    const TTimestamp expires(TTimestamp().getTime() + 8640000LL * 1000000LL);
    const std::string caching =
        "Cache-Control: max-age=3600, public\r\nExpires: " + expires.toString(0) + "\r\n";
    const std::string answer = THttpAnswer::header(200, THttpAnswer::contentTypeOf(path), bytes.size(), caching) + bytes;
    _connection->send(answer.data(), answer.size());
}
