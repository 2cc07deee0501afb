// The HTTP pass-through against a loopback web server of the test's own.
#include "uisvr/tsvrruntimeui.h"

#include "base/ttimings.h"
#include "command/tcommandstatus.h"
#include "uisvr/tsvrruntimeui_passthrough.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {
// Answers each path with a fixed reply; "/slow" answers after a pause.
class LoopbackWebServer
{
public:
    LoopbackWebServer()
    {
        _fd = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(_fd, reinterpret_cast<sockaddr*>(&address), sizeof(address));
        ::listen(_fd, 8);
        socklen_t size = sizeof(address);
        ::getsockname(_fd, reinterpret_cast<sockaddr*>(&address), &size);
        _port = ntohs(address.sin_port);
        _thread = std::thread([this] { serve(); });
    }
    ~LoopbackWebServer()
    {
        _stop = true;
        _thread.join();
        for (std::thread& connection : _connections)
            connection.join();
        ::close(_fd);
    }
    std::string url(const std::string& path) const { return "http://127.0.0.1:" + std::to_string(_port) + path; }
    std::string lastRequest()
    {
        std::lock_guard<std::mutex> guard(_mutex);
        return _last;
    }

private:
    void serve()
    {
        while (!_stop) {
            pollfd wait{_fd, POLLIN, 0};
            if (::poll(&wait, 1, 20) <= 0)
                continue;
            const int client = ::accept(_fd, nullptr, nullptr);
            if (client < 0)
                continue;
            _connections.emplace_back([this, client] {
                answer(client);
                ::close(client);
            });
        }
    }

    void answer(int client)
    {
        std::string request;
        char buffer[4096];
        for (int i = 0; i < 100 && request.find("\r\n\r\n") == std::string::npos; ++i) {
            pollfd wait{client, POLLIN, 0};
            if (::poll(&wait, 1, 20) <= 0)
                continue;
            const ssize_t got = ::recv(client, buffer, sizeof(buffer), 0);
            if (got <= 0)
                return;
            request.append(buffer, static_cast<size_t>(got));
        }
        {
            std::lock_guard<std::mutex> guard(_mutex);
            _last = request;
        }
        const std::size_t start = request.find(' ') + 1;
        const std::string path = request.substr(start, request.find(' ', start) - start);
        if (path == "/slow")
            std::this_thread::sleep_for(std::chrono::milliseconds(600));
        static const std::map<std::string, std::pair<std::string, std::string>> replies = {
            {"/text", {"200 OK", "hello page"}},
            {"/slow", {"200 OK", "late"}},
            {"/xml", {"200 OK", "<?xml version=\"1.0\"?><Doc><A>1</A></Doc>"}},
            {"/missing", {"404 Not Found", "<html>gone</html>"}},
            {"/empty", {"200 OK", ""}},
            {"/moved", {"302 Found", "moved"}},
        };
        const auto found = replies.find(path);
        const std::string status = found == replies.end() ? "404 Not Found" : found->second.first;
        const std::string body = found == replies.end() ? "nothing" : found->second.second;
        std::string reply = "HTTP/1.1 " + status + "\r\nContent-Length: " + std::to_string(body.size()) +
                            "\r\nConnection: close\r\n";
        if (path == "/moved")
            reply += "Location: file:///etc/passwd\r\n";
        reply += "\r\n" + body;
        ::send(client, reply.data(), reply.size(), MSG_NOSIGNAL);
    }

    int _fd = -1;
    uint16_t _port = 0;
    std::atomic<bool> _stop{false};
    std::thread _thread;
    std::vector<std::thread> _connections;
    std::mutex _mutex;
    std::string _last;
};

std::string call(const std::string& method, const std::string& url, int timeout = 0)
{
    return "<HttpRequest><Method>" + method + "</Method><DestinationURL><![CDATA[" + url +
           "]]></DestinationURL><Timeout>" + std::to_string(timeout) + "</Timeout></HttpRequest>";
}

class PassThroughTest : public ::testing::Test
{
protected:
    void SetUp() override { TTimings::setScale(0.05); }
    void TearDown() override { TTimings::setScale(1.0); }

    int pass(const std::string& body)
    {
        TRequest request("/Session/x/HttpPassThrough", "POST");
        TCommandMsgBase record;
        record.fromBuffer(body.c_str(), static_cast<int>(body.size()));
        request.setBodyXML(&record, 0);
        response = std::make_unique<TResponse>(200, &request);
        return verb.execute(nullptr, request, *response);
    }

    TSvrRuntimeUI::HttpPassThrough verb;
    std::unique_ptr<TResponse> response;
    LoopbackWebServer web;
};
}

TEST_F(PassThroughTest, AnswersTheTextThatCameBack)
{
    struct Case { std::string method; std::string path; int timeout; int status; std::string text; };
    const Case cases[] = {
        {"", "/text", 0, 200, "hello page"},
        {"GET", "/text", 0, 200, "hello page"},
        {"POST", "/text", 0, 200, "hello page"},
        {"GET", "/xml", 0, 200, "<Doc><A>1</A></Doc>"},
        {"GET", "/missing", 0, 200, "NOT_FOUND"},
        {"GET", "/moved", 0, 200, "UNKNOWN_ERROR"},  // redirects are not followed
        {"GET", "/empty", 0, 500, ""},
        {"get", "/text", 0, 500, ""},
        {"PUT", "/text", 0, 500, ""},
        {"GET", "/slow", 60, 200, "late"},
        {"GET", "/slow", 1, 500, ""},  // the request's own time-out ends the transfer
    };
    for (const Case& c : cases) {
        EXPECT_EQ(pass(call(c.method, web.url(c.path), c.timeout)), c.status) << c.method << " " << c.path;
        if (c.status != 200)
            continue;
        EXPECT_EQ(response->getReplyKind(), TResponse::ReplyText);
        EXPECT_NE(response->getText().find(c.text), std::string::npos) << c.path << ": " << response->getText();
    }
    pass(call("", web.url("/text")));
    EXPECT_EQ(web.lastRequest().rfind("GET /text ", 0), 0u);
    pass(call("POST", web.url("/text")));
    EXPECT_EQ(web.lastRequest().rfind("POST /text ", 0), 0u);
}

TEST_F(PassThroughTest, OnlyWebAddressesArePassed)
{
    struct Case { std::string url; int status; };
    for (const Case& c : {Case{"file:///etc/passwd", 400}, Case{"FILE:///etc/hosts", 400},
                          Case{"ftp://127.0.0.1/x", 400}, Case{"gopher://127.0.0.1/", 400},
                          Case{"dict://127.0.0.1:1/", 400}, Case{"/etc/passwd", 400}, Case{"", 500},
                          Case{"HTTP://127.0.0.1:1/", 500}})
        EXPECT_EQ(pass(call("GET", c.url)), c.status) << c.url;
}

TEST_F(PassThroughTest, AnAnswerAboveTheMessageCapIsNotPassedOn)
{
    const std::size_t cap = TTransportRx::maxMessageSize();
    TTransportRx::setMaxMessageSize(6);
    EXPECT_EQ(pass(call("GET", web.url("/text"))), 500);
    TTransportRx::setMaxMessageSize(cap);
    EXPECT_EQ(pass(call("GET", web.url("/text"))), 200);
}
