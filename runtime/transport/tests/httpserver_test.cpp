#include "base/ttimings.h"
#include "command/tifcommand.h"
#include "common/twebfolder.h"
#include "tlogcapture.h"
#include "transport/ttransporthttpserversiderx.h"
#include "transport/ttransporthttpserversidetx.h"
#include "transport/thttpanswer.h"
#include "transporttestsupport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <future>

namespace {
// Answers "/Echo" with the posted element's name and "/Busy" with 409.
class StatusVerb : public TIfCommand::Verb
{
public:
    StatusVerb(const std::string& method, int status) : Verb(method, true), _status(status) {}
    int execute(TIfCommand::Noun*, TRequest& request, TResponse& response) override
    {
        std::shared_ptr<TXMLDoc> body = request.getElementXML(0);
        if (body) {
            TXMLDoc answer;
            const std::string text = "<Echoed>" + body->rootName() + "</Echoed>";
            answer.fromBuffer(text.c_str(), static_cast<int>(text.size() + 1));
            response.setBodyXML(&answer);
        }
        return _status;
    }

private:
    int _status;
};

// What the server's tree borrows: made before the tree and gone after it.
struct PageServerParts
{
    TTransportHttpServerSideRx rx{"UISVR", 0};
    TTransportHttpServerSideTx tx{"UISVR", 0};
    TIfCommand::Noun files;
};

class PageServer : public PageServerParts, public TIfCommand
{
public:
    PageServer() : TIfCommand("Pages", &rx, &tx, 1)
    {
        createServer();
        Initialize();
        Start();
    }
    ~PageServer() override { Stop(); }

protected:
    void registerCommands() override
    {
        addVerb("/Echo", new StatusVerb("POST", 200));
        addVerb("/Busy", new StatusVerb("POST", 409));
        addNoun("/TFile1.0/...", &files);
        addVerb("/TFile1.0/...", new TIfCommand::TGetFile([] { return std::string("tmStMP('5');"); }));
    }
};

class HttpServerTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        TTimings::setScale(0.05);
        web = makeFolder();
        TWebFolder::setPath(web);
        writeText(web + "/index.htm", "<html>index</html>");
        writeText(web + "/secret.txt", "nope");
        server.reset(new PageServer());
        ASSERT_TRUE(waitUntil([&] { return server->rx.isOpen() && server->rx.getPort() != 0; }));
        port = std::to_string(server->rx.getPort());
        base = "http://127.0.0.1:" + port;
    }
    void TearDown() override
    {
        server.reset();
        TWebFolder::setPath(std::string());
        removeTree(web);
        TTimings::setScale(1.0);
        TTransportRx::setMaxMessageSize(16 * 1024 * 1024);
    }

    CurlResult post(const std::string& path, const std::string& body, const std::string& extra = "")
    {
        return runCurl(extra + " -H 'Content-Type: text/xml' --data-binary '" + body + "' '" + base + path + "'");
    }

    std::string web;
    std::unique_ptr<PageServer> server;
    std::string port;
    std::string base;
};

std::string statusLineOf(const std::string& answer)
{
    return answer.substr(0, answer.find("\r\n"));
}
}

TEST_F(HttpServerTest, APostedEnvelopeIsAnsweredWithSuccess)
{
    const CurlResult result = post("/Echo", "<TMsg Type=\"/Other\" Method=\"GET\"><TReq><Hello/></TReq></TMsg>");
    ASSERT_EQ(0, result.exitCode) << result.output;
    EXPECT_EQ("HTTP/1.1 200 OK", statusLineOf(result.output));
    EXPECT_NE(std::string::npos, result.output.find("Content-Type: text/xml"));
    EXPECT_NE(std::string::npos, result.output.find("SUCCESS"));
    // The URL and the HTTP method win over the envelope's own attributes.
    EXPECT_NE(std::string::npos, result.output.find("<Echoed>Hello</Echoed>"));
}

TEST_F(HttpServerTest, APostedDocumentOtherThanAnEnvelopeBecomesTheBody)
{
    const CurlResult result = post("/Echo", "<Plain/>");
    EXPECT_EQ("HTTP/1.1 200 OK", statusLineOf(result.output));
    EXPECT_NE(std::string::npos, result.output.find("<Echoed>Plain</Echoed>"));
}

TEST_F(HttpServerTest, EveryAnswerKindHasAStatusLineLengthAndType)
{
    struct Case
    {
        std::string arguments;
        std::string status;
        std::string type;
    };
    const std::vector<Case> cases = {
        {"--data-binary '<TMsg><TReq/></TMsg>' '" + base + "/Busy'", "HTTP/1.1 409 Conflict", "text/xml"},
        {"--data-binary '<TMsg><TReq/></TMsg>' '" + base + "/Nowhere'", "HTTP/1.1 404 Not Found", "text/xml"},
        {"'" + base + "/TFile1.0/index.htm'", "HTTP/1.1 200 OK", "text/html"},
        {"'" + base + "/TFile1.0/missing.htm'", "HTTP/1.1 404 Not Found", "text/plain"},
        {"'" + base + "/TFile1.0/pPaO.js'", "HTTP/1.1 200 OK", "text/javascript"},
        {"'" + base + "/TFile1.0/secret.txt'", "HTTP/1.1 200 OK", "application/octet-stream"},
        {"--data-binary 'not xml' '" + base + "/Echo'", "HTTP/1.1 400 Bad Request", "text/plain"},
    };
    for (const Case& c : cases) {
        const CurlResult result = runCurl(c.arguments);
        ASSERT_EQ(0, result.exitCode) << c.arguments << "\n" << result.output;
        EXPECT_EQ(c.status, statusLineOf(result.output)) << c.arguments;
        EXPECT_NE(std::string::npos, result.output.find("Content-Type: " + c.type)) << c.arguments;
        EXPECT_NE(std::string::npos, result.output.find("Content-Length: ")) << c.arguments;
    }
}

TEST_F(HttpServerTest, APageIsServedAsHtmlAndTheScriptFromMemory)
{
    CurlResult page = runCurl("'" + base + "/TFile1.0/index.htm'");
    EXPECT_NE(std::string::npos, page.output.find("\r\n\r\n<html>index</html>"));
    EXPECT_NE(std::string::npos, page.output.find("Expires: "));
    CurlResult script = runCurl("'" + base + "/TFile1.0/pPaO.js?x=1'");
    EXPECT_NE(std::string::npos, script.output.find("\r\n\r\ntmStMP('5');"));
}

TEST_F(HttpServerTest, APathLeavingThePagesFolderIsNotFound)
{
    writeText(web + "/../outside-" + port + ".htm", "outside");
    for (const std::string& path : {"/TFile1.0/../outside-" + port + ".htm", "/TFile1.0/%2e%2e/outside-" + port + ".htm",
                                    "/TFile1.0/a/../../outside-" + port + ".htm"}) {
        const CurlResult result = runCurl("--path-as-is '" + base + path + "'");
        EXPECT_EQ("HTTP/1.1 404 Not Found", statusLineOf(result.output)) << path;
        EXPECT_EQ(std::string::npos, result.output.find("outside\n")) << path;
    }
    removeTree(web + "/../outside-" + port + ".htm");
}

TEST_F(HttpServerTest, OtherHostsAndOriginsAreForbidden)
{
    struct Case
    {
        std::string headers;
        std::string status;
    };
    const std::vector<Case> cases = {
        {"-H 'Host: evil.example:" + port + "'", "HTTP/1.1 403 Forbidden"},
        {"-H 'Host: 127.0.0.1:1'", "HTTP/1.1 403 Forbidden"},
        {"-H 'Host: localhost'", "HTTP/1.1 403 Forbidden"},
        {"-H 'Host: LOCALHOST:" + port + "'", "HTTP/1.1 200 OK"},
        {"-H 'Origin: http://evil.example'", "HTTP/1.1 403 Forbidden"},
        {"-H 'Origin: null'", "HTTP/1.1 403 Forbidden"},
        {"-H 'Origin: http://localhost:" + port + "'", "HTTP/1.1 200 OK"},
        {"-H 'origin: http://127.0.0.1:" + port + "'", "HTTP/1.1 200 OK"},
    };
    for (const Case& c : cases) {
        const CurlResult result = post("/Echo", "<TMsg><TReq/></TMsg>", c.headers);
        EXPECT_EQ(c.status, statusLineOf(result.output)) << c.headers;
    }
}

TEST_F(HttpServerTest, HeaderNamesAreMatchedInAnyCaseAndBothLineEnds)
{
    const std::string body = "<TMsg><TReq><Case/></TReq></TMsg>";
    for (const std::string& head :
         {"POST /Echo HTTP/1.1\r\nhost: 127.0.0.1:" + port + "\r\ncontent-length: " + std::to_string(body.size()) + "\r\n\r\n",
          "POST /Echo HTTP/1.1\nHOST: localhost:" + port + "\nCONTENT-LENGTH:" + std::to_string(body.size()) + "\n\n"}) {
        const std::string answer = rawExchange(server->rx.getPort(), head + body);
        EXPECT_EQ("HTTP/1.1 200 OK", statusLineOf(answer)) << head;
        EXPECT_NE(std::string::npos, answer.find("<Echoed>Case</Echoed>")) << head;
    }
}

TEST_F(HttpServerTest, MalformedRequestsAreAnsweredWithBadRequest)
{
    const std::string host = "Host: 127.0.0.1:" + port + "\r\n";
    for (const std::string& request :
         {std::string("GET /Echo\r\n") + host + "\r\n", "POST /Echo HTTP/1.1\r\n" + host + "Content-Length: -3\r\n\r\n",
          "POST /Echo HTTP/1.1\r\n" + host + "Transfer-Encoding: chunked\r\n\r\n",
          std::string("GET /Echo HTTP/1.1\r\n\r\n")}) {
        EXPECT_EQ("HTTP/1.1 400 Bad Request", statusLineOf(rawExchange(server->rx.getPort(), request))) << request;
    }
}

TEST_F(HttpServerTest, BodiesAboveTheCapAreRefusedUnread)
{
    TTransportRx::setMaxMessageSize(1000);
    const std::string head = "POST /Echo HTTP/1.1\r\nHost: 127.0.0.1:" + port + "\r\nContent-Length: 5000\r\n\r\n";
    EXPECT_EQ("HTTP/1.1 413 Payload Too Large", statusLineOf(rawExchange(server->rx.getPort(), head)));
    const std::string endless = "GET / HTTP/1.1\r\nX: " + std::string(70 * 1024, 'a');
    EXPECT_EQ("HTTP/1.1 413 Payload Too Large", statusLineOf(rawExchange(server->rx.getPort(), endless)));
}

TEST_F(HttpServerTest, ASlowClientTimesOutWithoutHoldingUpOthers)
{
    RawClient slow(server->rx.getPort());
    ASSERT_TRUE(slow.write("POST /Echo HTTP/1.1\r\nHost: 127.0.0.1:" + port + "\r\nContent-Length: 50\r\n\r\n<TMsg>"));
    // Served while the slow request is still being read.
    const CurlResult quick = post("/Echo", "<TMsg><TReq/></TMsg>");
    EXPECT_EQ("HTTP/1.1 200 OK", statusLineOf(quick.output));
    EXPECT_EQ("HTTP/1.1 408 Request Timeout", statusLineOf(slow.readAll()));
}

TEST_F(HttpServerTest, ABurstOfConnectionsIsServedCompletely)
{
    const int count = 40;
    std::vector<std::future<std::string>> answers;
    const std::string request = "POST /Echo HTTP/1.1\r\nHost: 127.0.0.1:" + port +
                                "\r\nContent-Length: 20\r\n\r\n<TMsg><TReq/></TMsg>";
    for (int i = 0; i < count; ++i)
        answers.push_back(std::async(std::launch::async, [&] { return rawExchange(server->rx.getPort(), request); }));
    int ok = 0;
    for (auto& answer : answers)
        ok += statusLineOf(answer.get()) == "HTTP/1.1 200 OK";
    EXPECT_EQ(count, ok);
}

TEST_F(HttpServerTest, PasswordsNeverReachTheTraceLines)
{
    TLogCapture capture("Zorbel.RT.TRN.HTTP.UISVR");
    post("/Echo", "<TMsg><TReq><Login><Pwd>hunter2</Pwd></Login></TReq></TMsg>");
    EXPECT_TRUE(capture.contains("<-- RX: "));
    EXPECT_FALSE(capture.contains("hunter2"));
}

TEST(HttpAnswerTest, ContentTypesFollowTheExtensionInAnyCase)
{
    struct Case
    {
        const char* path;
        const char* type;
    };
    const Case cases[] = {
        {"/a/index.htm", "text/html; charset=utf-8"}, {"x.HTML", "text/html; charset=utf-8"},
        {"s.js", "text/javascript; charset=utf-8"},   {"s.CSS", "text/css; charset=utf-8"},
        {"d.xml", "text/xml; charset=utf-8"},         {"d.json", "application/json"},
        {"i.PNG", "image/png"},                        {"i.gif", "image/gif"},
        {"favicon.ico", "image/x-icon"},               {"v.svg", "image/svg+xml"},
        {"archive.bin", "application/octet-stream"},   {"dir.v1/noext", "application/octet-stream"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.type, THttpAnswer::contentTypeOf(c.path)) << c.path;
}
