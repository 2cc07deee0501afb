/*
 * Drives the client half of the HTTP transport against loopback servers and checks what it sends,
 * what it delivers to a listener and what it tells of the server it tried. Most tests go through
 * HttpClientTest::exchange, which builds a receiver and a sender on one base address, sends one
 * request and drains the receiver into a KeepingListener. CannedServer plays scripted answers and
 * keeps the raw requests; SmallServer runs a real command tree where both halves have to meet.
 * Time-outs are scaled down for each test, and tests that stop or judge a transfer drive the pair
 * directly instead.
 */
#include "base/tstoprequest.h"
#include "base/ttimings.h"
#include "command/tifcommand.h"
#include "tlogcapture.h"
#include "tloopbackserverprocess.h"
#include "tloopbacktcpport.h"
#include "tloopbackwebserver.h"
#include "transport/httpmgr.h"
#include "transport/transporturl.h"
#include "transport/ttransporthttpclientsiderx.h"
#include "transport/ttransporthttpclientsidetx.h"
#include "transport/ttransporthttpserversiderx.h"
#include "transport/ttransporthttpserversidetx.h"
#include "transporttestsupport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>


namespace {
// Answers each connection with the next canned answer and keeps the
// requests; an empty answer is never sent (the connection stays silent until
// the server ends).
class CannedServer : public TLoopbackWebServer
{
public:
    explicit CannedServer(std::vector<std::string> answers) : TLoopbackWebServer(inTurn(std::move(answers))) {}
    std::string base() const { return TransportURL("http", "127.0.0.1", port()); }
};

// Shorthand for the tests, which do not derive from the server class and would have to qualify the
// name each time.
std::string answer(const std::string& status, const std::string& body)
{
    return TLoopbackWebServer::answer(status, body);
}

// The time scale and the CA file are static settings that outlive a test, so TearDown puts both
// back; otherwise a test that changes one would alter those that run after it.
class HttpClientTest : public ::testing::Test
{
protected:
    // At this scale the 30 s that a transfer waits for a silent server shrink to 1.5 s.
    void SetUp() override { TTimings::setScale(0.05); }
    void TearDown() override
    {
        TTimings::setScale(1.0);
        TTransportHttpClientSideTx::setCaFile(std::string());
    }

    // Sends one request through a pair on the base and takes what arrives;
    // answers what the transfer found of the server.
    TTransportHttpClientSideTx::Reach exchange(const std::string& base, std::unique_ptr<TCommandMsgBase> request,
                                               KeepingListener& listener, const std::string& secure = std::string())
    {
        // send is given no receiver: it has to find one by address, so both ends are built on the
        // same base and the receiver exists first. The name "T" ends the logger name,
        // Zorbel.RT.TRN.HTTP.T, that the tests capture.
        TTransportHttpClientSideRx rx(base, "T");
        TTransportHttpClientSideTx tx(base, "T");
        tx.setSecureUrl(secure);
        rx.addListener(&listener);
        tx.send(std::move(request));
        // send returns only when the transfer is over, so whatever arrived is already pending
        // here. After a failed transfer the loop is not entered and the listener's count stays 0.
        while (rx.hasPending())
            rx.receive();
        // Handed out by value, since the sender ends with this call.
        return tx.lastReach();
    }

    // The request must hold the blank line that ends its headers; the 4 skips its "\r\n\r\n". "GET
    // /x HTTP/1.1\r\n\r\nabc" gives "abc", and a request without a body gives an empty text.
    std::string body(const std::string& request) { return request.substr(request.find("\r\n\r\n") + 4); }
};

// Leaves the response untouched, so the "SUCCESS" that the test finds is put there by the server
// from the status 200 alone.
class EchoVerb : public TIfCommand::Verb
{
public:
    EchoVerb() : Verb("POST", true) {}
    int execute(TIfCommand::Noun*, TRequest&, TResponse&) override { return 200; }
};

// Made before the server's tree and gone after it.
struct SmallServerTransports
{
    // Port 0 lets the system pick a free port; the real one has to be asked for with getPort once
    // the server listens.
    TTransportHttpServerSideRx rx{"UISVR", 0};
    TTransportHttpServerSideTx tx{"UISVR", 0};
};

// The order of the bases matters: they are constructed from left to right, so rx and tx exist when
// their addresses go to TIfCommand, and they are destroyed only after it.
class SmallServer : public SmallServerTransports, public TIfCommand
{
public:
    SmallServer() : TIfCommand("Small", &rx, &tx, 1)
    {
        // Called from this body because a virtual call made during TIfCommand's own constructor
        // could not reach the registerCommands below.
        createServer();
        Initialize();
        Start();
    }
    // Stops the tree while the whole object still exists; the base destructors and the transports
    // follow.
    ~SmallServer() override { Stop(); }

protected:
    void registerCommands() override { addVerb("/Echo", new EchoVerb()); }
};
}

TEST_F(HttpClientTest, ARequestToTheLocalServerComesBackAsSuccess)
{
    SmallServer server;
    // The address used below can be built only when the real port has replaced the 0 the receiver
    // was made with.
    ASSERT_TRUE(waitUntil([&] { return server.rx.getPort() != 0 && server.rx.isOpen(); }));
    KeepingListener listener;
    exchange(TransportURL("http", "127.0.0.1", server.rx.getPort()),
             std::unique_ptr<TCommandMsgBase>(new TTransportHttpClientSideTx::Request("/Echo")), listener);
    ASSERT_EQ(1u, listener.count());
    EXPECT_EQ(200, listener.statuses()[0]);
    EXPECT_NE(std::string::npos, listener.texts()[0].find("SUCCESS"));
}

TEST_F(HttpClientTest, TheSentRequestCarriesFixedAndAddedHeadersButNoRoutingAttributes)
{
    CannedServer server({answer("200 OK", "ok")});
    KeepingListener listener;
    std::unique_ptr<TTransportHttpClientSideTx::Request> request(new TTransportHttpClientSideTx::Request("/General"));
    request->addHeader("X-WSSE: UsernameToken PasswordDigest=\"c2VjcmV0\"");
    TXMLDoc secret;
    const std::string text = "<Signin><Pwd>hunter2</Pwd><Signature>sig-value</Signature></Signin>";
    // The size passed counts the terminating zero: a text of 4 characters such as "<a/>" is passed
    // with 5.
    secret.fromBuffer(text.c_str(), static_cast<int>(text.size() + 1));
    request->setBodyXML(&secret, 0);
    TLogCapture capture("Zorbel.RT.TRN.HTTP.T");
    exchange(server.base(), std::move(request), listener);
    ASSERT_EQ(1u, server.requests().size());
    const std::string sent = server.requests()[0];
    EXPECT_EQ(0u, sent.find("POST /General HTTP/1.1\r\n"));
    const std::string::size_type type = sent.find("Content-Type: application/zorbel+xml\r\n");
    const std::string::size_type pragma = sent.find("Pragma: no-cache\r\n");
    const std::string::size_type cache = sent.find("Cache-Control: no-store, no-cache, must-revalidate\r\n");
    const std::string::size_type wsse = sent.find("X-WSSE: UsernameToken");
    // Checking this one position for npos is enough. npos is the largest value of its type, so the
    // chain of less-than checks below fails if any of the other three headers is missing.
    ASSERT_NE(std::string::npos, wsse);
    EXPECT_LT(type, pragma);
    EXPECT_LT(pragma, cache);
    EXPECT_LT(cache, wsse);
    const std::string xml = body(sent);
    const std::string::size_type root = xml.find("<TMsg");
    ASSERT_NE(std::string::npos, root);
    // Cut from "<TMsg" up to its ">", so that only the root's own attributes are searched and not
    // those of elements inside it.
    const std::string rootTag = xml.substr(root, xml.find('>', root) - root);
    for (const char* gone : {"Type=", "Method=", "Encrypt="})
        EXPECT_EQ(std::string::npos, rootTag.find(gone)) << gone;
    // The added header travels as an HTTP header and must not turn up in the XML as well.
    EXPECT_EQ(std::string::npos, xml.find("Headers"));
    // The digest never reaches the log.
    EXPECT_TRUE(capture.contains("--> TX: "));
    // The digest comes from the added header, the other two from the body. The TX line was found
    // first, so their absence is not just that of an empty log.
    for (const char* secretText : {"c2VjcmV0", "hunter2", "sig-value"})
        EXPECT_FALSE(capture.contains(secretText)) << secretText;
}

TEST_F(HttpClientTest, MethodsOtherThanPostSendNoBody)
{
    // One answer for each of the two exchanges, as each makes a connection of its own.
    CannedServer server({answer("200 OK", "ok"), answer("200 OK", "ok")});
    KeepingListener listener;
    exchange(server.base(),
             std::unique_ptr<TCommandMsgBase>(new TTransportHttpClientSideTx::Request("/Spaces/1", "GET")), listener);
    exchange(server.base(),
             std::unique_ptr<TCommandMsgBase>(new TTransportHttpClientSideTx::Request("/Spaces/1", "DELETE")),
             listener);
    ASSERT_EQ(2u, server.requests().size());
    EXPECT_EQ(0u, server.requests()[0].find("GET /Spaces/1 HTTP/1.1"));
    EXPECT_EQ(0u, server.requests()[1].find("DELETE /Spaces/1 HTTP/1.1"));
    for (const std::string& request : server.requests())
        EXPECT_EQ("", body(request));
}

TEST_F(HttpClientTest, AnswersBecomeResponsesByStatusAndKind)
{
    struct Case
    {
        std::string answer;
        int status;
        std::string raw;
        std::string contains;
    };
    // Text that is not XML is delivered raw. In an envelope under HTTP 200 the TRes status
    // decides, so NOT_FOUND becomes 404. XML with another root is delivered as content with the
    // HTTP status. An HTTP error wins over the envelope, so 500 with SUCCESS inside stays 500.
    const std::vector<Case> cases = {
        {answer("200 OK", "plain words"), 200, "plain words", ""},
        {answer("200 OK", "<?xml version=\"1.0\"?><TMsg><TRes Status=\"NOT_FOUND\"/></TMsg>"), 404, "", ""},
        {answer("200 OK", "<?xml version=\"1.0\"?><Profile><Name>a</Name></Profile>"), 200, "", "<Profile>"},
        {answer("500 Internal Server Error", "<?xml version=\"1.0\"?><TMsg><TRes Status=\"SUCCESS\"/></TMsg>"), 500,
         "", ""},
    };
    for (const Case& c : cases) {
        // A server for each case, so that a case which goes wrong cannot shift the answers of the
        // next.
        CannedServer server({c.answer});
        KeepingListener listener;
        exchange(server.base(), std::unique_ptr<TCommandMsgBase>(new TTransportHttpClientSideTx::Request("/x")),
                 listener);
        ASSERT_EQ(1u, listener.count()) << c.answer;
        EXPECT_EQ(c.status, listener.statuses()[0]) << c.answer;
        EXPECT_EQ(c.raw, listener.rawTexts()[0]) << c.answer;
        if (!c.contains.empty()) {
            EXPECT_NE(std::string::npos, listener.texts()[0].find(c.contains)) << c.answer;
        }
        // The envelope's contradicting SUCCESS must not show in what the listener gets either.
        if (c.status == 500) {
            EXPECT_EQ(std::string::npos, listener.texts()[0].find("SUCCESS"));
        }
    }
}

TEST_F(HttpClientTest, UnencryptedMessagesGoToThePlainBase)
{
    CannedServer plain({answer("200 OK", "plain")});
    // Speaks plain HTTP too: the test is about which address a message is sent to, not about TLS.
    CannedServer secure({answer("200 OK", "secure")});
    KeepingListener listener;
    std::unique_ptr<TCommandMsgBase> open(new TTransportHttpClientSideTx::Request("/a"));
    // Only this message is marked; the second keeps its default and therefore takes the secure
    // address.
    open->setEncrypted(false);
    exchange(plain.base(), std::move(open), listener, secure.base());
    exchange(plain.base(), std::unique_ptr<TCommandMsgBase>(new TTransportHttpClientSideTx::Request("/b")), listener,
             secure.base());
    EXPECT_EQ(1u, plain.requests().size());
    EXPECT_EQ(1u, secure.requests().size());
    // The order ties each message to its server: "/a" brought back "plain" and "/b" brought back
    // "secure".
    EXPECT_EQ((std::vector<std::string>{"plain", "secure"}), listener.rawTexts());
}

TEST_F(HttpClientTest, AServerThatNeverAnswersEndsTheTransferAtTheTimeOut)
{
    CannedServer server({""});
    KeepingListener listener;
    TLogCapture capture("Zorbel.RT.TRN.HTTP.T");
    const auto start = std::chrono::steady_clock::now();
    exchange(server.base(), std::unique_ptr<TCommandMsgBase>(new TTransportHttpClientSideTx::Request("/x")), listener);
    // The scaled wait is about 1.5 s. The bound leaves room for a loaded machine and is still
    // below the unscaled 30 s, so a time-out that ignored the scale would fail here.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
    EXPECT_EQ(0u, listener.count());
    EXPECT_TRUE(capture.contains("cannot reach the server at " + server.base() + ": ", "ERROR")) << capture.all();
}

TEST_F(HttpClientTest, AStopEndsATransferToASilentServerAtOnce)
{
    // At full time: a transfer waits 30 s for the silent server.
    TTimings::setScale(1.0);
    struct Case
    {
        const char* name;
        bool byInterrupt;  // else the caller's work is asked to stop
        bool intoReceiver; // sendRequest's way, into a receiver of its own
    };
    // Both ways to stop a transfer are tried: interrupt on the sender object, and a stop request
    // on the work that called it. The latter is repeated through sendRequest, which takes its
    // receiver as an argument.
    for (const Case& c : {Case{"interrupted", true, false}, Case{"its work stopped", false, false},
                          Case{"its work stopped, into its own receiver", false, true}}) {
        CannedServer server({""});
        KeepingListener listener;
        TTransportHttpClientSideRx rx(server.base(), "S");
        TTransportHttpClientSideTx tx(server.base(), "S");
        rx.addListener(&listener);
        TLogCapture capture("Zorbel.RT.TRN.HTTP.S", log4cxx::Level::getDebug());
        TStopRequest work;
        std::atomic<bool> sent{false};
        std::thread sender([&] {
            // Ties the stop request to this thread while it sends. The sender object is never
            // given the request, so this scope is the only link by which raise on the test's
            // thread can reach the transfer.
            TStopRequest::Scope scope(work);
            std::unique_ptr<TCommandMsgBase> message(new TTransportHttpClientSideTx::Request("/x"));
            if (c.intoReceiver)
                tx.sendRequest(std::move(message), &rx);
            else
                tx.send(std::move(message));
            sent = true;
        });
        // Once the request has arrived, the transfer is waiting for an answer that never comes; a
        // stop before that would not show that the wait itself is cut short.
        ASSERT_TRUE(waitUntil([&] { return server.requests().size() == 1; })) << c.name;
        if (c.byInterrupt)
            tx.interrupt();
        else
            work.raise();
        // Recorded before the join, because after it sent is true in any case, even if the
        // transfer ran to its full time-out.
        const bool ended = waitUntil([&] { return sent.load(); });
        sender.join();
        EXPECT_TRUE(ended) << c.name << ": the transfer waited for the server";
        EXPECT_FALSE(rx.hasPending()) << c.name;
        EXPECT_TRUE(capture.contains("transfer cut short: its sender stops", "DEBUG")) << c.name;
        // A stop by the caller says nothing about the server, so it must leave only the DEBUG line
        // and no report of a failed connection.
        EXPECT_FALSE(capture.contains("cannot reach")) << c.name << ": the server was not judged";
    }

    // Interrupted, nothing leaves until resumed.
    CannedServer server({answer("200 OK", "fine")});
    KeepingListener listener;
    TTransportHttpClientSideRx rx(server.base(), "S");
    TTransportHttpClientSideTx tx(server.base(), "S");
    rx.addListener(&listener);
    // Comes before any transfer: an interrupt is not a single event but a state that holds until
    // resume.
    tx.interrupt();
    tx.send(std::unique_ptr<TCommandMsgBase>(new TTransportHttpClientSideTx::Request("/x")));
    // send has returned without connecting, so the one canned answer is still there for the
    // request after resume.
    EXPECT_TRUE(server.requests().empty());
    tx.resume();
    tx.send(std::unique_ptr<TCommandMsgBase>(new TTransportHttpClientSideTx::Request("/x")));
    while (rx.hasPending())
        rx.receive();
    EXPECT_EQ(1u, listener.count());
}

// The far side's reach: what a page tells of it and how often the log does.
TEST_F(HttpClientTest, TheLastTransferTellsWhetherTheFarSideWasReached)
{
    CannedServer server({answer("500 Internal Server Error", "oops"), answer("200 OK", "fine")});
    // A port just found free, so nothing is expected to listen there and each attempt fails.
    const std::string away = TransportURL("http", "127.0.0.1", TLoopbackTcpPort::freePort());
    TTransportHttpClientSideRx rx(away, "R");
    TTransportHttpClientSideTx tx(away, "R");
    tx.setFarSide("the central service");
    TLogCapture capture("Zorbel.RT.TRN.HTTP.R", log4cxx::Level::getDebug());
    EXPECT_EQ(TTransportHttpClientSideTx::Reach::Unknown, tx.lastReach().state);
    // Before the first transfer there is no verdict: the state is Unknown and the time is 0.
    EXPECT_EQ(0, tx.lastReach().when);
    for (int i = 0; i < 3; ++i)
        tx.sendRequest(std::unique_ptr<TCommandMsgBase>(new TTransportHttpClientSideTx::Request("/x")), &rx);
    TTransportHttpClientSideTx::Reach reach = tx.lastReach();
    EXPECT_EQ(TTransportHttpClientSideTx::Reach::Unreached, reach.state);
    EXPECT_EQ(TTransportHttpClientSideTx::Reach::NoAnswer, reach.failure);
    EXPECT_EQ(away, reach.address);
    EXPECT_FALSE(reach.reason.empty());
    EXPECT_GT(reach.when, 0);
    // Three failures in a row: one ERROR line names the service and where.
    auto count = [&capture](const std::string& text, const std::string& level) {
        // Counts the lines of exactly this level that hold the text; each comparison adds 0 or 1.
        int n = 0;
        for (const TLogCapture::Line& line : capture.lines())
            n += line.level == level && line.text.find(text) != std::string::npos;
        return n;
    };
    // Of the three failures the first is the ERROR and the two repeats go to DEBUG, so a server
    // that stays away does not fill the log with errors.
    EXPECT_EQ(1, count("cannot reach the central service at " + away + ": ", "ERROR")) << capture.all();
    EXPECT_EQ(2, count("still cannot reach the central service", "DEBUG")) << capture.all();

    // Any HTTP answer reaches it, a refusal too.
    TTransportHttpClientSideTx there(server.base(), "R");
    there.setFarSide("the central service");
    // The receiver was made for the other address, which does not matter here because sendRequest
    // is told where to deliver.
    there.sendRequest(std::unique_ptr<TCommandMsgBase>(new TTransportHttpClientSideTx::Request("/x")), &rx);
    EXPECT_EQ(TTransportHttpClientSideTx::Reach::Reached, there.lastReach().state);
    EXPECT_EQ(TTransportHttpClientSideTx::Reach::None, there.lastReach().failure);
    EXPECT_TRUE(there.lastReach().reason.empty());
}

TEST(TransportURLTest, AnAddressShownOrNamedByItsHostCarriesNoCredentials)
{
    const struct
    {
        const char* url;
        const char* shown;
        const char* host;
    } cases[] = {
        {"https://ann:pw@s.example:4443/service", "https://s.example:4443/service", "s.example:4443"},
        {"http://s.example/service", "http://s.example/service", "s.example"},
        {"http://127.0.0.1:80", "http://127.0.0.1:80", "127.0.0.1:80"},
        // An "@" after the host is part of the path.
        {"http://s.example/a@b", "http://s.example/a@b", "s.example"},
        {"ann:p@ss@s.example:1?x", "s.example:1?x", "s.example:1"},
        {"", "", ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.shown, TransportURLWithoutCredentials(c.url)) << c.url;
        EXPECT_EQ(c.host, TransportURLHost(c.url)) << c.url;
    }
}

TEST_F(HttpClientTest, ReceiversAreFoundByAddressUntilTheyEnd)
{
    {
        // With two receivers on one address the one made last is found. Both end with this block,
        // after which the address leads to none.
        TTransportHttpClientSideRx first("http://reg.example:1", "A");
        TTransportHttpClientSideRx second("http://reg.example:1", "B");
        EXPECT_EQ(&second, HttpMgr::getInstance().find("http://reg.example:1"));
    }
    EXPECT_EQ(nullptr, HttpMgr::getInstance().find("http://reg.example:1"));
    // The third argument keeps this receiver out of the registry, although it has an address like
    // the others.
    TTransportHttpClientSideRx unregistered("http://reg.example:2", "C", true);
    EXPECT_EQ(nullptr, HttpMgr::getInstance().find("http://reg.example:2"));
}

TEST_F(HttpClientTest, TlsPeersAreVerifiedAgainstTheConfiguredAuthorities)
{
    const std::string folder = makeFolder();
    const std::string cert = folder + "/cert.pem";
    const std::string key = folder + "/key.pem";
    // The certificate is self-signed, so it is its own authority: naming the same file as CA file
    // is enough to trust it. Its alternative names include localhost, the host used in the address
    // below.
    const std::string make = "openssl req -x509 -newkey rsa:2048 -nodes -days 1 -subj /CN=localhost "
                             "-addext subjectAltName=DNS:localhost,IP:127.0.0.1 -keyout " + key + " -out " + cert +
                             " >/dev/null 2>&1";
    ASSERT_EQ(0, std::system(make.c_str()));
    // The command line is built from the port handed in, so the helper decides which port the
    // server gets.
    TLoopbackServerProcess server([&](uint16_t port) {
        return std::vector<std::string>{"openssl", "s_server", "-quiet", "-www", "-accept", std::to_string(port),
                                        "-cert", cert, "-key", key};
    });
    ASSERT_TRUE(server.ready()) << "openssl s_server did not start";
    const uint16_t port = server.port();

    const std::string secure = "https://localhost:" + std::to_string(port);
    KeepingListener refused;
    // The message is encrypted by default and goes to the secure address; the plain base only
    // pairs sender and receiver. The failure must read Untrusted, as opposed to the NoAnswer of a
    // server that is not there.
    EXPECT_EQ(TTransportHttpClientSideTx::Reach::Untrusted,
              exchange("http://127.0.0.1:1",
                       std::unique_ptr<TCommandMsgBase>(new TTransportHttpClientSideTx::Request("/x", "GET")), refused,
                       secure).failure);
    EXPECT_EQ(0u, refused.count());

    // The same server and the same request as before: only the CA file differs, so it alone
    // accounts for the new outcome.
    TTransportHttpClientSideTx::setCaFile(cert);
    KeepingListener trusted;
    exchange("http://127.0.0.1:1", std::unique_ptr<TCommandMsgBase>(new TTransportHttpClientSideTx::Request("/x", "GET")),
             trusted, secure);
    EXPECT_EQ(1u, trusted.count());
    removeTree(folder);
}

TEST_F(HttpClientTest, TheLoopbackInterfaceIsReachedWithoutTheSystemProxy)
{
    CannedServer server({answer("200 OK", "direct")});
    ::setenv("http_proxy", "http://127.0.0.1:1", 1);
    KeepingListener listener;
    exchange(server.base(), std::unique_ptr<TCommandMsgBase>(new TTransportHttpClientSideTx::Request("/x")), listener);
    ::unsetenv("http_proxy");
    // Had the proxy variable been followed, the request would have gone to port 1 and "direct"
    // would not have come back.
    EXPECT_EQ((std::vector<std::string>{"direct"}), listener.rawTexts());
}
