/*
 * Runs a real server on a loopback port and checks over real connections what it answers, what it
 * refuses, how it limits and closes connections, and what it logs. HttpServerTest gives each test
 * a fresh pages folder and a fresh PageServer, whose verbs show by their answers which element and
 * status came through. Ordinary requests go through post and runCurl; rawExchange and RawClient
 * are used where the exact bytes or the life of a connection matter. Some tests act as a second
 * local user and are skipped where none can be had. The time scale and message cap are
 * process-wide, so TearDown restores them.
 */
#include "base/ttimings.h"
#include "command/tifcommand.h"
#include "common/twebfolder.h"
#include "tlogcapture.h"
#include "totheruser.h"
#include "transport/ttransporthttpserversiderx.h"
#include "transport/ttransporthttpserversidetx.h"
#include "transport/thttpanswer.h"
#include "transporttestsupport.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <fstream>
#include <future>

namespace {
// Answers "/Echo" with the posted element's name and "/Busy" with 409.
class StatusVerb : public TIfCommand::Verb
{
public:
    StatusVerb(const std::string& method, int status) : Verb(method, true), _status(status) {}
    int execute(TIfCommand::Noun*, TRequest& request, TResponse& response) override
    {
        // The body can be missing, for instance when the envelope holds an empty TReq; the answer
        // is then the status alone.
        std::shared_ptr<TXMLDoc> body = request.getElementXML(0);
        if (body) {
            TXMLDoc answer;
            const std::string text = "<Echoed>" + body->rootName() + "</Echoed>";
            // The size includes the terminating zero.
            answer.fromBuffer(text.c_str(), static_cast<int>(text.size() + 1));
            response.setBodyXML(&answer);
        }
        return _status;
    }

private:
    int _status;
};

// Answers "/Pieces" with a text in pieces: empty ones among them, one
// larger than a socket takes at once.
class PiecesVerb : public TIfCommand::Verb
{
public:
    PiecesVerb() : Verb("POST", true) {}
    // Static, so that the test can build the same pieces again and compare them with what arrived.
    static std::vector<std::string> pieces()
    {
        std::string large(3 * 1024 * 1024, 'l');
        // Marks the 3 MiB of "l" with a letter every 4099 bytes: "a" at 0, "r" at 4099 (4099 % 26
        // is 17), "i" at 8198. The step is a little more than 4096, so the marks drift against
        // block boundaries and a lost, doubled or misplaced block changes the text.
        for (size_t at = 0; at < large.size(); at += 4099)
            large[at] = static_cast<char>('a' + at % 26);
        return {"", "{\"first\":", large, "", ",\"last\":1}"};
    }
    int execute(TIfCommand::Noun*, TRequest&, TResponse& response) override
    {
        response.setText(pieces());
        return 200;
    }
};

// What the server's tree borrows: made before the tree and gone after it.
struct PageServerParts
{
    TTransportHttpServerSideRx rx{"UISVR", 0};
    TTransportHttpServerSideTx tx{"UISVR", 0};
    TIfCommand::Noun files;
};

// The parts come first among the bases, so the transports and the noun are constructed before the
// tree that gets their addresses and destroyed after it.
class PageServer : public PageServerParts, public TIfCommand
{
public:
    PageServer() : TIfCommand("Pages", &rx, &tx, 1)
    {
        createServer();
        Initialize();
        Start();
    }
    // Ends the serving while the transports and the noun are still there.
    ~PageServer() override { Stop(); }

protected:
    void registerCommands() override
    {
        addVerb("/Echo", new StatusVerb("POST", 200));
        // The same verb with another status: what differs between the two paths is only the number
        // returned.
        addVerb("/Busy", new StatusVerb("POST", 409));
        addVerb("/Pieces", new PiecesVerb());
        addNoun("/TFile1.0/...", &files);
        // Supplies the script text that is served as pPaO.js. The fixture writes no such file to
        // the folder, so a request for it proves that the text came from this function.
        addVerb("/TFile1.0/...", new TIfCommand::TGetFile([] { return std::string("tmStMP('5');"); }));
    }
};

class HttpServerTest : public ::testing::Test
{
protected:
    // The scale and the pages folder are set before the server is made, so it starts with both.
    // The assertion at the end matters: when it fails, the test body is not run against a server
    // that has no port yet.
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
        // The server goes first, as it serves from the folder that is removed and uses the
        // settings that are reset below.
        server.reset();
        TWebFolder::setPath(std::string());
        removeTree(web);
        TTimings::setScale(1.0);
        // Some tests lower the cap to 1000 bytes or 256 KiB, which would make later tests fail on
        // larger bodies.
        TTransportRx::setMaxMessageSize(16 * 1024 * 1024);
    }

    // The data option makes curl send a POST and leaves the body's bytes as they are. Body and
    // path stand in single quotes in the command and so must not contain one; extra is inserted
    // bare and can therefore hold several options.
    CurlResult post(const std::string& path, const std::string& body, const std::string& extra = "")
    {
        return runCurl(extra + " -H 'Content-Type: text/xml' --data-binary '" + body + "' '" + base + path + "'");
    }

    std::string web;
    std::unique_ptr<PageServer> server;
    // Kept as text because it is spliced into addresses, Host headers and file names.
    std::string port;
    std::string base;
};

// "HTTP/1.1 200 OK\r\nA: b" gives "HTTP/1.1 200 OK". Without a line end the whole text comes back,
// so a failed comparison shows what arrived instead.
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
    // The verb sees the posted root itself as its first element, just as if it had been wrapped in
    // an envelope.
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
    // The first two rows are answers of the command tree, which stay XML even for an error. A
    // missing page and a body that does not parse are answered as plain text. The .txt file shows
    // the type given to an extension that is not known.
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
        // Compared only up to the type, so a charset may follow it.
        EXPECT_NE(std::string::npos, result.output.find("Content-Type: " + c.type)) << c.arguments;
        EXPECT_NE(std::string::npos, result.output.find("Content-Length: ")) << c.arguments;
    }
}

// A text answered in pieces arrives as their joined text, its length theirs.
TEST_F(HttpServerTest, AnAnswerInPiecesArrivesJoinedWithItsWholeLength)
{
    // Joined from the verb's own list, in which the empty pieces add nothing to the text or its
    // length.
    std::string joined;
    for (const std::string& piece : PiecesVerb::pieces())
        joined += piece;
    const CurlResult result = post("/Pieces", "<TMsg><TReq/></TMsg>");
    ASSERT_EQ(0, result.exitCode) << result.output.substr(0, 300);
    EXPECT_EQ("HTTP/1.1 200 OK", statusLineOf(result.output));
    // The line end is part of the search, so that a longer number starting with the same digits
    // does not match.
    EXPECT_NE(std::string::npos, result.output.find("Content-Length: " + std::to_string(joined.size()) + "\r\n"));
    const size_t body = result.output.find("\r\n\r\n");
    ASSERT_NE(std::string::npos, body);
    // Compared as a truth value, because an equality check would print both texts of 3 MiB on
    // failure; the byte count is told instead.
    EXPECT_TRUE(result.output.substr(body + 4) == joined) << result.output.size() - body - 4 << " bytes";
}

TEST_F(HttpServerTest, APageIsServedAsHtmlAndTheScriptFromMemory)
{
    CurlResult page = runCurl("'" + base + "/TFile1.0/index.htm'");
    // The blank line before the page shows that the body starts with the file's first byte.
    EXPECT_NE(std::string::npos, page.output.find("\r\n\r\n<html>index</html>"));
    EXPECT_NE(std::string::npos, page.output.find("Expires: "));
    // The query must not take part in finding the script.
    CurlResult script = runCurl("'" + base + "/TFile1.0/pPaO.js?x=1'");
    EXPECT_NE(std::string::npos, script.output.find("\r\n\r\ntmStMP('5');"));
}

TEST_F(HttpServerTest, APathLeavingThePagesFolderIsNotFound)
{
    // The file really exists beside the pages folder, so the 404 below comes from the path rule
    // and not from a missing file. The port in its name keeps test runs side by side from sharing
    // it.
    writeText(web + "/../outside-" + port + ".htm", "outside");
    // The three spellings are a plain step up, the same step percent-encoded, and one step down
    // followed by two up.
    for (const std::string& path : {"/TFile1.0/../outside-" + port + ".htm", "/TFile1.0/%2e%2e/outside-" + port + ".htm",
                                    "/TFile1.0/a/../../outside-" + port + ".htm"}) {
        // Without --path-as-is curl would resolve the dot segments itself and the server would
        // never see them.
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
    // A Host must name this machine by address or as localhost, in any case, together with the
    // server's own port; leaving the port out is refused too. An Origin may be absent, but one
    // that is sent has to pass the same test, which "null" does not.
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
    // Between them the two heads vary the case of the names, the line ends (CRLF and bare LF) and
    // the space after the colon, which the second leaves out before its length.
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
    // Each request has one flaw: a request line without a version, a negative length, a chunked
    // body, and a missing Host. The valid Host in the first three makes sure that it is not the
    // reason for the refusal.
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
    // Announces 5000 bytes against a cap of 1000 and sends none of them, so the answer can only
    // rest on the announced length.
    const std::string head = "POST /Echo HTTP/1.1\r\nHost: 127.0.0.1:" + port + "\r\nContent-Length: 5000\r\n\r\n";
    EXPECT_EQ("HTTP/1.1 413 Payload Too Large", statusLineOf(rawExchange(server->rx.getPort(), head)));
    // A header line of over 71,680 bytes with no line end: the server has to answer without
    // waiting for the head to be complete.
    const std::string endless = "GET / HTTP/1.1\r\nX: " + std::string(70 * 1024, 'a');
    EXPECT_EQ("HTTP/1.1 413 Payload Too Large", statusLineOf(rawExchange(server->rx.getPort(), endless)));
}

TEST_F(HttpServerTest, ASlowClientTimesOutWithoutHoldingUpOthers)
{
    RawClient slow(server->rx.getPort());
    // Announces 50 bytes and sends the 6 of "<TMsg>", so the server goes on waiting for 44 that
    // never come.
    ASSERT_TRUE(slow.write("POST /Echo HTTP/1.1\r\nHost: 127.0.0.1:" + port + "\r\nContent-Length: 50\r\n\r\n<TMsg>"));
    // Served while the slow request is still being read.
    const CurlResult quick = post("/Echo", "<TMsg><TReq/></TMsg>");
    EXPECT_EQ("HTTP/1.1 200 OK", statusLineOf(quick.output));
    // Read only after the other request was answered, which shows that the two overlapped.
    EXPECT_EQ("HTTP/1.1 408 Request Timeout", statusLineOf(slow.readAll()));
}

TEST_F(HttpServerTest, ABurstOfConnectionsIsServedCompletely)
{
    const int count = 40;
    std::vector<std::future<std::string>> answers;
    // The length is that of the envelope: 6 for the opening tag, 7 for the empty TReq and 7 for
    // the closing tag.
    const std::string request = "POST /Echo HTTP/1.1\r\nHost: 127.0.0.1:" + port +
                                "\r\nContent-Length: 20\r\n\r\n<TMsg><TReq/></TMsg>";
    for (int i = 0; i < count; ++i)
        answers.push_back(std::async(std::launch::async, [&] { return rawExchange(server->rx.getPort(), request); }));
    // Counted after all have been started; each get waits for its thread, so no answer is missed.
    int ok = 0;
    for (auto& answer : answers)
        ok += statusLineOf(answer.get()) == "HTTP/1.1 200 OK";
    EXPECT_EQ(count, ok);
}

TEST_F(HttpServerTest, ConnectionsAboveTheLimitAreAnsweredBusyUntilOthersEnd)
{
    // The held connections stay unread for the whole test.
    TTimings::setScale(1.0);
    std::vector<std::unique_ptr<RawClient>> held;
    for (int i = 0; i < TTransportHttpServerSideRx::MaxConnections; ++i) {
        held.push_back(std::make_unique<RawClient>(server->rx.getPort()));
        // Only the request line is sent, so the server is still reading this request and its place
        // stays taken.
        ASSERT_TRUE(held.back()->write("POST /Echo HTTP/1.1\r\n"));
    }
    const std::string request = "POST /Echo HTTP/1.1\r\nHost: 127.0.0.1:" + port +
                                "\r\nContent-Length: 20\r\n\r\n<TMsg><TReq/></TMsg>";
    // Accepted after the held ones, which fill every place.
    EXPECT_EQ("HTTP/1.1 503 Service Unavailable", statusLineOf(rawExchange(server->rx.getPort(), request)));
    // Closes all held connections. The server notices that in its own time, hence the repeated
    // tries below instead of a single one.
    held.clear();
    EXPECT_TRUE(waitUntil(
        [&] { return statusLineOf(rawExchange(server->rx.getPort(), request)) == "HTTP/1.1 200 OK"; }));
}

namespace {
// Whether the kernel holds a TIME_WAIT socket of the loopback connection
// between the two ports, seen from the side of from.
bool inTimeWait(uint16_t from, uint16_t to)
{
    std::ifstream table("/proc/net/tcp");
    std::string line;
    // The text takes 30 characters and the terminating zero.
    char wanted[40];
    std::snprintf(wanted, sizeof(wanted), "0100007F:%04X 0100007F:%04X 06", from, to);
    while (std::getline(table, line))
        if (line.find(wanted) != std::string::npos)
            return true;
    return false;
}

// Whether the kernel's table of TIME_WAIT sockets is (nearly) full, as a
// flood elsewhere on this machine leaves it: past its bound the kernel keeps
// no TIME_WAIT socket for a closed connection at all.
bool timeWaitTableFull()
{
    std::ifstream stat("/proc/net/sockstat"), most("/proc/sys/net/ipv4/tcp_max_tw_buckets");
    // The starting values make an unreadable file count as "not full": the bound stays 0 or the
    // number held stays -1.
    long bound = 0, held = -1;
    most >> bound;
    std::string word;
    // Reads word by word until "tw", whose next word is the number of sockets held.
    while (stat >> word)
        if (word == "tw" && (stat >> held))
            break;
    // Full from nine tenths on: with a bound of 262144 that is 235930 sockets.
    return bound > 0 && held >= bound - bound / 10;
}
}

// The client closes first, so the connection's TIME_WAIT stays on its side
// and not among the server's; one that holds on after its answer is closed
// once the close wait is over.
TEST_F(HttpServerTest, TheClientClosesFirstAndOneThatHoldsOnIsClosedAfterTheWait)
{
    // A wait far longer than the exchange, also on a loaded machine.
    TTimings::setScale(5.0);
    const std::string request = "POST /Echo HTTP/1.1\r\nHost: 127.0.0.1:" + port +
                                "\r\nContent-Length: 20\r\n\r\n<TMsg><TReq/></TMsg>";
    RawClient closing(server->rx.getPort());
    // Asked for while the socket is open, as the port is needed to find its TIME_WAIT entry after
    // the close.
    const uint16_t closingPort = closing.localPort();
    ASSERT_TRUE(closing.write(request));
    EXPECT_EQ("HTTP/1.1 200 OK", statusLineOf(closing.readAnswer()));
    // The answer is complete, yet the server has not closed: it leaves the first close to the
    // client.
    EXPECT_FALSE(closing.ended());
    closing.finish();
    // Looks from the client's port to the server's, so an entry on the server's side would not
    // satisfy it.
    if (!waitUntil([&] { return inTimeWait(closingPort, server->rx.getPort()); })) {
        // With a full table the kernel keeps no entry whoever closed first, so the outcome says
        // nothing about the server and the test is skipped.
        if (timeWaitTableFull())
            GTEST_SKIP() << "the kernel's TIME_WAIT table is full (a flood elsewhere on this machine)";
        ADD_FAILURE() << "the client's side holds no TIME_WAIT socket";
    }

    // From here the close wait should be short, since readAll returns only when the server ends
    // the connection that this client keeps open.
    TTimings::setScale(0.05);
    RawClient holding(server->rx.getPort());
    ASSERT_TRUE(holding.write(request));
    EXPECT_EQ("HTTP/1.1 200 OK", statusLineOf(holding.readAll(std::chrono::seconds(30))));
    EXPECT_TRUE(holding.ended());
}

TEST_F(HttpServerTest, PasswordsNeverReachTheTraceLines)
{
    TLogCapture capture("Zorbel.RT.TRN.HTTP.UISVR");
    post("/Echo", "<TMsg><TReq><Login><Pwd>hunter2</Pwd></Login></TReq></TMsg>");
    // Proves that the request was traced at all; without it the next check would also pass on an
    // empty log.
    EXPECT_TRUE(capture.contains("<-- RX: "));
    EXPECT_FALSE(capture.contains("hunter2"));
}

// A body that does not parse is logged by its length and a masked beginning,
// not whole: a password in it (element or attribute) and the bulk of it never
// reach the log.
TEST_F(HttpServerTest, AnUnparsableBodyIsLoggedByItsLengthAndAMaskedBeginning)
{
    TLogCapture parser("Zorbel.RT.XMLC");
    TLogCapture transport("Zorbel.RT.TRN");
    // Login, TReq and TMsg are never closed, which makes the body unparsable. One password is an
    // attribute and one an element, both near the beginning that is logged; the last marker sits
    // behind 200,000 characters.
    const std::string body = "<TMsg><TReq><Login Pwd=\"hunter2\"><Pwd>hunter3</Pwd>" + std::string(200000, 'x') +
                             "<Secret>tail-of-the-body</Secret>";
    const std::string answer = rawExchange(server->rx.getPort(), "POST /Echo HTTP/1.1\r\nHost: 127.0.0.1:" + port +
                                                                     "\r\nContent-Length: " +
                                                                     std::to_string(body.size()) + "\r\n\r\n" + body);
    EXPECT_EQ("HTTP/1.1 400 Bad Request", statusLineOf(answer));
    // The parser is told the size with the terminating zero, hence one more than the body.
    ASSERT_TRUE(parser.contains("error reading from buffer of size " + std::to_string(body.size() + 1)))
        << parser.all();
    const std::string text = parser.all() + transport.all();
    for (const char* hidden : {"hunter2", "hunter3", "tail-of-the-body"})
        EXPECT_EQ(std::string::npos, text.find(hidden)) << hidden;
    // For a body of more than 200,000 characters, this bound shows that only a short beginning was
    // logged.
    EXPECT_LT(parser.all().size(), 512u);
}

TEST(HttpAnswerTest, ContentTypesFollowTheExtensionInAnyCase)
{
    struct Case
    {
        const char* path;
        const char* type;
    };
    // Extensions match in any case. In "dir.v1/noext" the dot belongs to the folder, so the file
    // has no extension and gets the default type.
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

// ---- Requests of other local users, links, duplicate headers, endless senders

namespace {
// The status line that the other user gets for the request, sent from
// address:port (from 127.0.0.3:port when this user's socket still holds it).
std::string askAs(const TOtherUser& user, const char* address, uint16_t port, uint16_t serverPort,
                  const std::string& request)
{
    // The request is sent by a child process running as the other user, and this pipe carries back
    // what it received, or a word on why it could not ask.
    int answer[2];
    if (::pipe(answer) != 0)
        return "no pipe";
    const pid_t child = user.start([&] {
        ::close(answer[0]);
        int fd = TOtherUser::connectFrom(address, port, serverPort);
        if (fd < 0)
            fd = TOtherUser::connectFrom("127.0.0.3", port, serverPort);
        // The exit code 1 means that the failure was reported through the pipe, 2 that not even
        // this worked. The length is that of the text.
        if (fd < 0)
            return ::write(answer[1], "not connected", 13) == 13 ? 1 : 2;
        // MSG_NOSIGNAL turns a connection already closed by the server into an error here, where a
        // signal would end the child without a report.
        if (::send(fd, request.data(), request.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(request.size()))
            return ::write(answer[1], "not sent", 8) == 8 ? 1 : 2;
        char buffer[256];
        // Collects up to 256 bytes, plenty for a status line. It ends at a full buffer, at the
        // server's close, on an error, or after 10 s without data, and passes on what it has.
        std::size_t have = 0;
        for (;;) {
            pollfd entry{fd, POLLIN, 0};
            if (::poll(&entry, 1, 10000) != 1)
                break;
            const ssize_t got = ::recv(fd, buffer + have, sizeof(buffer) - have, 0);
            if (got <= 0)
                break;
            have += static_cast<std::size_t>(got);
            if (have == sizeof(buffer))
                break;
        }
        return ::write(answer[1], buffer, have) == static_cast<ssize_t>(have) ? 0 : 2;
    });
    ::close(answer[1]);
    std::string text;
    char buffer[256];
    ssize_t got;
    // Ends when the child closes its end. The parent has closed its own copy of that end above;
    // with it open, read would wait for ever.
    while ((got = ::read(answer[0], buffer, sizeof(buffer))) > 0)
        text.append(buffer, static_cast<std::size_t>(got));
    ::close(answer[0]);
    TOtherUser::wait(child);
    // Cuts at the first line end; a text such as "not connected" has none and is returned whole,
    // so it shows in the failed comparison.
    return text.substr(0, text.find("\r\n"));
}
}

TEST_F(HttpServerTest, AnotherUsersRequestsAreForbiddenAlsoOnThisUsersPorts)
{
    TOtherUser other;
    if (!other.made())
        GTEST_SKIP() << "no second user for this test: " << other.reason();
    const uint16_t serverPort = server->rx.getPort();
    const std::string body = "<TMsg><TReq><Hello/></TReq></TMsg>";
    const std::string request = "POST /Echo HTTP/1.1\r\nHost: 127.0.0.1:" + port +
                                "\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
    // The kernel's hash orders this user's sockets before or after the other
    // user's: a few tries of each trick.
    for (int attempt = 0; attempt < 6; ++attempt) {
        // 1. This user's connection is open; the other user takes its port on 127.0.0.2.
        {
            RawClient own(serverPort);
            // The other user connects from the same port number on another loopback address. The
            // server must therefore tell the two apart by the whole address pair, as the port
            // alone fits both.
            const uint16_t ownPort = own.localPort();
            ASSERT_NE(0, ownPort);
            EXPECT_EQ("HTTP/1.1 403 Forbidden", askAs(other, "127.0.0.2", ownPort, serverPort, request))
                << "attempt " << attempt;
            // The connection was open during the other user's request and must still be served as
            // its owner's.
            ASSERT_TRUE(own.write(request));
            EXPECT_EQ("HTTP/1.1 200 OK", statusLineOf(own.readAll())) << "attempt " << attempt;
        }
        // 2. This user's connection has just ended on its side (TIME_WAIT, no
        //    owner); the other user reuses its port.
        uint16_t freedPort = 0;
        {
            // Closed at once without a request. This side closes first, so the port is left with a
            // socket in TIME_WAIT that belongs to no user.
            RawClient own(serverPort);
            freedPort = own.localPort();
            ASSERT_NE(0, freedPort);
        }
        EXPECT_EQ("HTTP/1.1 403 Forbidden", askAs(other, "127.0.0.1", freedPort, serverPort, request))
            << "attempt " << attempt;
    }
    // This user's own requests are still served.
    EXPECT_EQ("HTTP/1.1 200 OK", statusLineOf(rawExchange(serverPort, request)));
}

TEST_F(HttpServerTest, ALinkInThePagesFolderIsNotFollowed)
{
    const std::string outside = makeFolder();
    writeText(outside + "/page.htm", "OUTSIDE-CONTENT");
    // One link stands for the page itself and one for a folder on the way to it, since the last
    // part of a path and the parts before it can be opened differently.
    ASSERT_EQ(0, ::symlink((outside + "/page.htm").c_str(), (web + "/out.htm").c_str()));
    ASSERT_EQ(0, ::symlink(outside.c_str(), (web + "/outdir").c_str()));
    for (const std::string path : {"/TFile1.0/out.htm", "/TFile1.0/outdir/page.htm"}) {
        const std::string answer =
            rawExchange(server->rx.getPort(), "GET " + path + " HTTP/1.1\r\nHost: 127.0.0.1:" + port + "\r\n\r\n");
        EXPECT_EQ("HTTP/1.1 404 Not Found", statusLineOf(answer)) << path;
        EXPECT_EQ(std::string::npos, answer.find("OUTSIDE-CONTENT")) << path;
    }
    removeTree(outside);
}

// A link swapped in and out while pages are asked for: whatever the timing,
// nothing from outside the pages' folder is ever sent.
TEST_F(HttpServerTest, ALinkSwappedInWhilePagesAreAskedForNeverLeadsOut)
{
    const std::string outside = makeFolder();
    writeText(outside + "/page.htm", "OUTSIDE-CONTENT");
    ASSERT_EQ(0, ::mkdir((outside + "/dir").c_str(), 0755));
    writeText(outside + "/dir/page.htm", "OUTSIDE-CONTENT");
    ASSERT_EQ(0, ::mkdir((web + "/real").c_str(), 0755));
    writeText(web + "/real/page.htm", "inside");
    // The same text as the real page, so both served paths are recognised by one search.
    writeText(web + "/flip.htm", "inside");
    ASSERT_EQ(0, ::symlink("real", (web + "/flipdir").c_str()));

    // flip.htm: a regular file, then a link that leads out; flipdir: a link
    // that stays inside, then one that leads out. Each swap is one rename.
    std::atomic<bool> stop{false};
    std::atomic<int> swaps{0};
    std::thread flipper([&] {
        // Turned over before use, so the very first swap already leads out.
        bool out = false;
        while (!stop) {
            out = !out;
            // Each new entry is prepared under a temporary name and renamed over the served one. A
            // rename replaces its target in one step, so a request never finds the name missing
            // between two states.
            const std::string file = web + "/.flip.tmp";
            const std::string dir = web + "/.flipdir.tmp";
            ::unlink(file.c_str());
            ::unlink(dir.c_str());
            if (out) {
                ::symlink((outside + "/page.htm").c_str(), file.c_str());
                ::symlink((outside + "/dir").c_str(), dir.c_str());
            } else {
                writeText(file, "inside");
                ::symlink("real", dir.c_str());
            }
            ::rename(file.c_str(), (web + "/flip.htm").c_str());
            ::rename(dir.c_str(), (web + "/flipdir").c_str());
            ++swaps;
        }
    });

    const std::string host = " HTTP/1.1\r\nHost: 127.0.0.1:" + port + "\r\n\r\n";
    int leaked = 0;
    int served = 0;
    // Each refusal is logged (at FATAL, as the tree's not-found answer): kept off the console.
    TLogCapture refusals("Zorbel.RT.IF.Pages");
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    // Bounded both ways: a fast machine stops after 1000 requests, a slow one after 20 s.
    for (int i = 0; i < 1000 && std::chrono::steady_clock::now() < end; ++i) {
        // Odd rounds ask for the swapped file, even ones for a page below the swapped folder.
        const std::string path = i % 2 ? "/TFile1.0/flip.htm" : "/TFile1.0/flipdir/page.htm";
        const std::string answer = rawExchange(server->rx.getPort(), "GET " + path + host);
        leaked += answer.find("OUTSIDE-CONTENT") != std::string::npos;
        // Counts only answers whose body begins with the inside text.
        served += answer.find("\r\n\r\ninside") != std::string::npos;
    }
    // The thread has to end before the folder that its links point to is removed.
    stop = true;
    flipper.join();
    EXPECT_EQ(0, leaked);
    // Makes sure that the links really changed during the requests; without swaps the leak count
    // would prove nothing.
    EXPECT_GT(swaps.load(), 10);
    // The regular file was served whenever it was there.
    EXPECT_GT(served, 0);
    removeTree(outside);
}

TEST_F(HttpServerTest, DuplicateLengthOrOriginHeadersAreRefused)
{
    const std::string body = "<TMsg><TReq/></TMsg>";
    const std::string length = std::to_string(body.size());
    const std::string start = "POST /Echo HTTP/1.1\r\nHost: 127.0.0.1:" + port + "\r\n";
    const std::string own = "http://127.0.0.1:" + port;
    struct Case
    {
        std::string headers;
        std::string status;
    };
    // Here the length is 20. Repeating it with the same value is harmless, but two different
    // values are refused in either order and whatever the case of the name. Origin is stricter: a
    // second one is refused even when it equals the first and both are the server's own.
    const std::vector<Case> cases = {
        {"Content-Length: " + length + "\r\n", "HTTP/1.1 200 OK"},
        {"Content-Length: " + length + "\r\nContent-Length: " + length + "\r\n", "HTTP/1.1 200 OK"},
        {"Content-Length: " + length + "\r\nContent-Length: 5\r\n", "HTTP/1.1 400 Bad Request"},
        {"Content-Length: 5\r\nContent-Length: " + length + "\r\n", "HTTP/1.1 400 Bad Request"},
        {"Content-Length: " + length + "\r\ncontent-length: 0\r\n", "HTTP/1.1 400 Bad Request"},
        {"Content-Length: " + length + "\r\nOrigin: " + own + "\r\n", "HTTP/1.1 200 OK"},
        // A second Origin must not hide a foreign first one, nor the other way round.
        {"Content-Length: " + length + "\r\nOrigin: http://evil.example\r\nOrigin: " + own + "\r\n",
         "HTTP/1.1 403 Forbidden"},
        {"Content-Length: " + length + "\r\nOrigin: " + own + "\r\nOrigin: http://evil.example\r\n",
         "HTTP/1.1 403 Forbidden"},
        {"Content-Length: " + length + "\r\nOrigin: " + own + "\r\nORIGIN: " + own + "\r\n", "HTTP/1.1 403 Forbidden"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.status, statusLineOf(rawExchange(server->rx.getPort(), start + c.headers + "\r\n" + body)))
            << c.headers;
}

// A client that keeps sending after its request does not keep the thread
// that serves it: the connection is closed once the request's size cap or
// read time-out is spent, and real requests are answered afterwards.
TEST_F(HttpServerTest, AClientThatKeepsSendingIsCutOff)
{
    // One of the pieces sent below is as large as this cap, so the first of them alone can spend
    // it.
    TTransportRx::setMaxMessageSize(256 * 1024);
    const int senders = 8;
    std::vector<std::future<bool>> cut;
    for (int i = 0; i < senders; ++i) {
        cut.push_back(std::async(std::launch::async, [&] {
            RawClient client(server->rx.getPort());
            // The request has no length and so no body: everything written afterwards lies beyond
            // it.
            if (!client.write("GET /Echo HTTP/1.1\r\nHost: 127.0.0.1:" + port + "\r\n\r\n"))
                return false;
            // Large pieces: the connection's buffer never runs dry.
            const std::string chunk(256 * 1024, 'x');
            // Far longer than the scaled time-outs; a sender still able to write by then counts as
            // not cut off and returns false.
            const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(15);
            while (std::chrono::steady_clock::now() < end)
                if (!client.write(chunk))
                    return true;  // the server has closed the connection
            return false;
        }));
    }
    for (auto& sender : cut)
        EXPECT_TRUE(sender.get());
    // Asked after all the senders were cut off, to show that the threads which served them are
    // free again.
    const CurlResult result = post("/Echo", "<TMsg><TReq><Hello/></TReq></TMsg>");
    EXPECT_EQ("HTTP/1.1 200 OK", statusLineOf(result.output));
}

// Another user's connections are refused before they take a place, so the
// owner's requests are all served during a flood of them, and the refusals
// cost a line a period, not a line each.
TEST_F(HttpServerTest, AnotherUsersFloodNeitherCrowdsOutTheOwnerNorFloodsTheLog)
{
    TOtherUser other;
    if (!other.made())
        GTEST_SKIP() << "no second user for this test: " << other.reason();
    TLogCapture log("Zorbel.RT.TRN.HTTP.UISVR", log4cxx::Level::getWarn());
    const uint16_t serverPort = server->rx.getPort();
    const std::string request = "POST /Echo HTTP/1.1\r\nHost: 127.0.0.1:" + port +
                                "\r\nContent-Length: 20\r\n\r\n<TMsg><TReq/></TMsg>";
    // Taken before the flood starts, so the measured time covers every period in which a report
    // could have been written.
    const auto begin = std::chrono::steady_clock::now();
    OtherUsersFlood flood(other, serverPort, 16, 4000);
    // The flood is under way before the owner asks.
    ASSERT_TRUE(waitUntil([&] { return log.contains("not of this user"); }));
    // 8 threads with 25 requests each, so 200 answers have to come back as 200 OK.
    const int threads = 8;
    const int each = 25;
    std::vector<std::future<int>> served;
    for (int t = 0; t < threads; ++t)
        served.push_back(std::async(std::launch::async, [&] {
            int ok = 0;
            for (int i = 0; i < each; ++i)
                ok += statusLineOf(rawExchange(serverPort, request)) == "HTTP/1.1 200 OK";
            return ok;
        }));
    int ok = 0;
    for (auto& one : served)
        ok += one.get();
    // Stopped only after the owner's last answer, so the flood lasted through all of those
    // requests.
    const uint64_t refused = flood.stop();
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
    EXPECT_EQ(threads * each, ok);
    // Without a real number of refusals neither the owner's success nor the short log would mean
    // anything.
    EXPECT_GT(refused, 100u);
    // At most one line a period, each with its count.
    std::size_t lines = 0;
    for (const std::string& text : log.texts())
        if (text.find("not of this user") != std::string::npos) {
            ++lines;
            // Every such line has to say how many refusals it stands for.
            EXPECT_NE(text.find("refused since the last report"), std::string::npos) << text;
        }
    // The setting is in microseconds, the measured time in seconds.
    const double period = TTimings::get(TTimings::HttpRefusalLogPeriod) / 1e6;
    // The extra line allows for a report at the very start. With a period of 0.5 s and 2.3 s
    // measured, 4 whole periods fit and 5 lines are allowed.
    EXPECT_LE(lines, static_cast<std::size_t>(seconds / period) + 1) << refused << " refused in " << seconds << " s";
}
