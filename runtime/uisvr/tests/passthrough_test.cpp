// The HTTP pass-through against a loopback web server of the test's own.
#include "uisvr/tsvrruntimeui.h"

#include "base/ttimings.h"
#include "command/tcommandstatus.h"
#include "tloopbackwebserver.h"
#include "uisvr/tsvrruntimeui_passthrough.h"

#include <gtest/gtest.h>

#include <chrono>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace {
// Answers each path with a fixed reply; "/slow" answers after a pause.
std::string reply(const std::string& request, std::size_t)
{
    // Cuts the path out of the request line: in "GET /text HTTP/1.1" the first space is at 3, so
    // start is 4, the next space is at 9, and five characters give "/text".
    const std::size_t start = request.find(' ') + 1;
    const std::string path = request.substr(start, request.find(' ', start) - start);
    // The pause has to lie between the two time-outs the table below uses for this path: a Timeout
    // of 60 must outlast it, a Timeout of 1 must end first.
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
    // Only "/moved" carries a Location, and it names a local file, so a client that followed
    // redirects would leave HTTP here.
    return TLoopbackWebServer::answer(status, body, path == "/moved" ? "Location: file:///etc/passwd\r\n" : "");
}

std::string call(const std::string& method, const std::string& url, int timeout = 0)
{
    // The CDATA section lets a URL hold characters such as & unescaped. An empty method or a zero
    // time-out still writes its element.
    return "<HttpRequest><Method>" + method + "</Method><DestinationURL><![CDATA[" + url +
           "]]></DestinationURL><Timeout>" + std::to_string(timeout) + "</Timeout></HttpRequest>";
}

class PassThroughTest : public ::testing::Test
{
protected:
    // The scale is set outside the fixture object and outlasts it, so TearDown has to put 1.0 back
    // for the tests that follow.
    void SetUp() override { TTimings::setScale(0.05); }
    void TearDown() override { TTimings::setScale(1.0); }

    // Runs the verb directly, with no session and no server in front of it, and returns its
    // status. The response stays in the fixture until the next call replaces it, so a test reads
    // the text right after the call it belongs to.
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
    TLoopbackWebServer web{reply};
};
}

TEST_F(PassThroughTest, AnswersTheTextThatCameBack)
{
    struct Case { std::string method; std::string path; int timeout; int status; std::string text; };
    // A web server's refusal still counts as an answer: the 404 page comes back as status 200 with
    // the text NOT_FOUND. Status 500 is for an empty body, a method other than exactly GET, POST
    // or none, and a transfer that ran out of time.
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
        // The rows that expect another status have an empty text, which find() would match in any
        // answer.
        if (c.status != 200)
            continue;
        EXPECT_EQ(response->getReplyKind(), TResponse::ReplyText);
        // A substring is enough: the "/xml" row leaves out the XML declaration that the web server
        // sends.
        EXPECT_NE(response->getText().find(c.text), std::string::npos) << c.path << ": " << response->getText();
    }
    // With no request recorded this gives an empty string, so the checks below fail cleanly
    // instead of calling back() on an empty vector.
    const auto lastRequest = [this] {
        const std::vector<std::string> requests = web.requests();
        return requests.empty() ? std::string() : requests.back();
    };
    pass(call("", web.url("/text")));
    // rfind from position 0 can match only at the very start, so this tests a prefix. The method
    // was left empty and must go out as GET.
    EXPECT_EQ(lastRequest().rfind("GET /text ", 0), 0u);
    pass(call("POST", web.url("/text")));
    EXPECT_EQ(lastRequest().rfind("POST /text ", 0), 0u);
}

TEST_F(PassThroughTest, OnlyWebAddressesArePassed)
{
    struct Case { std::string url; int status; };
    // 400 means the address itself was refused. The capital HTTP row expects 500 instead, which
    // shows that the scheme is compared without regard to case.
    for (const Case& c : {Case{"file:///etc/passwd", 400}, Case{"FILE:///etc/hosts", 400},
                          Case{"ftp://127.0.0.1/x", 400}, Case{"gopher://127.0.0.1/", 400},
                          Case{"dict://127.0.0.1:1/", 400}, Case{"/etc/passwd", 400}, Case{"", 500},
                          Case{"HTTP://127.0.0.1:1/", 500}})
        EXPECT_EQ(pass(call("GET", c.url)), c.status) << c.url;
}

TEST_F(PassThroughTest, AnAnswerAboveTheMessageCapIsNotPassedOn)
{
    const std::size_t cap = TTransportRx::maxMessageSize();
    // "hello page" has 10 bytes, above this cap of 6. The cap is static, so it is restored below,
    // and the same call must then succeed.
    TTransportRx::setMaxMessageSize(6);
    EXPECT_EQ(pass(call("GET", web.url("/text"))), 500);
    TTransportRx::setMaxMessageSize(cap);
    EXPECT_EQ(pass(call("GET", web.url("/text"))), 200);
}
