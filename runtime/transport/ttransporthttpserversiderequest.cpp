// The request of one HTTP connection and how responses are written on it.
#include "transport/ttransporthttpserversiderx.h"

#include "base/ttimestamp.h"
#include "transport/thttpanswer.h"

#include <filesystem>
#include <fstream>
#include <sstream>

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

TTransportHttpServerSideRx::Request::Request(std::unique_ptr<TSocket> connection, const std::string& url)
    : _connection(std::move(connection)), _url(url)
{
}

TTransportHttpServerSideRx::Request::~Request()
{
    finish();
}

void TTransportHttpServerSideRx::Request::finish()
{
    if (_connection)
        _connection->close();
}

bool TTransportHttpServerSideRx::Request::isAbandoned() const
{
    return !_connection || !_connection->isConnected();
}

void TTransportHttpServerSideRx::Request::replyRaw(const std::string& bytes)
{
    _replied = true;
    if (_connection && _connection->isConnected())
        _connection->send(bytes.data(), bytes.size());
    finish();
}

bool TTransportHttpServerSideRx::Request::reply(TResponse& response)
{
    _replied = true;
    if (!_connection || !_connection->isConnected()) {
        finish();
        return true;
    }
    std::string answer;
    switch (response.getReplyKind()) {
    case TResponse::ReplyFile:
        sendFile(response.getText());
        finish();
        return true;
    case TResponse::ReplyText: {
        const std::string type = THttpAnswer::knownContentType(pathOf(_url));
        answer = THttpAnswer::header(200, type.empty() ? "text/xml; charset=utf-8" : type,
                                     response.getText().size()) +
                 response.getText();
        break;
    }
    default: {
        const int status = response.getNumElements() == 1 ? response.getStatus(0) : 200;
        const std::string xml = response.toString();
        answer = THttpAnswer::header(status, "text/xml; charset=utf-8", xml.size()) + xml;
        break;
    }
    }
    const TLoggerPtr& trace =
        (!_traceLogger || answer.find("/Ping") != std::string::npos) ? pingLogger() : _traceLogger;
    LOG4CXX_TRACE(trace, "--> TX: " << TTransport::traceText(answer));
    _connection->send(answer.data(), answer.size());
    finish();
    return true;
}

void TTransportHttpServerSideRx::Request::sendFile(const std::string& path)
{
    std::ifstream file;
    std::error_code error;
    if (!path.empty() && std::filesystem::is_regular_file(path, error))
        file.open(path, std::ios::binary);
    std::ostringstream content;
    if (file.is_open())
        content << file.rdbuf();
    if (!file.is_open() || !content) {
        static const TLoggerPtr logger = getLogger("Zorbel.RT.TRN.HTTP");
        LOG4CXX_INFO(logger, "Unable to send file " << path);
        const std::string answer = THttpAnswer::plain(404, "Not Found");
        _connection->send(answer.data(), answer.size());
        return;
    }
    const std::string bytes = content.str();
    const TTimestamp expires(TTimestamp().getTime() + 8640000LL * 1000000LL);
    const std::string caching =
        "Cache-Control: max-age=3600, public\r\nExpires: " + expires.toString(0) + "\r\n";
    const std::string answer = THttpAnswer::header(200, THttpAnswer::contentTypeOf(path), bytes.size(), caching) + bytes;
    _connection->send(answer.data(), answer.size());
}
