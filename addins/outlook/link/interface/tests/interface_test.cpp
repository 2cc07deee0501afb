/*
 * Tests the client thread against a scripted peer, the stop of a server thread and the lookup in
 * the command tree. In the fixture, requests leave by TCP and are read with runtime.next(), while
 * answers come back through the local pipe with test::pipeSend. Transactions note how they ended
 * in Outcomes, which the test polls with waitUntil. Outcomes keeps the order of the callbacks, so
 * comparing its texts checks the order too.
 */
#include "link/base/tstatus.h"
#include "link/command/tifcommandnode.h"
#include "link/command/trequest.h"
#include "link/interface/tclientthread.h"
#include "link/interface/tserverthread.h"
#include "link/interface/txmlinterface.h"
#include "link/transport/ttransportipcsocketrx.h"
#include "link/transport/ttransporttcp.h"

#include "../../transport/tests/scriptedruntime.h"
#include "tlogcapture.h"
#include "twaituntil.h"

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <thread>
#include <vector>

namespace wexmar {
namespace {

// Outcome texts in the order they came, written on the client thread and read by the test thread,
// hence the lock.
class Outcomes
{
public:
    void add(const std::string& text)
    {
        std::lock_guard<std::mutex> guard(_mutex);
        _texts.push_back(text);
    }
    // Returns a copy, so the caller compares it without holding the lock.
    std::vector<std::string> texts()
    {
        std::lock_guard<std::mutex> guard(_mutex);
        return _texts;
    }

private:
    std::mutex _mutex;
    std::vector<std::string> _texts;
};

// A POST transaction that notes its end as its URL and the answer's status, such as "/a SUCCESS",
// or as "/a timeout".
class Recorded : public TTransaction
{
public:
    Recorded(const std::string& url, int64_t timeout, Outcomes& outcomes)
        : TTransaction(std::make_unique<TRequest>(url, "POST"), timeout), _url(url), _outcomes(outcomes)
    {
    }
    void onResponse(TXMLDoc& response) override { _outcomes.add(_url + " " + response.getAttribute("/TMsg/TRes", "Status")); }
    void onTimeout() override { _outcomes.add(_url + " timeout"); }

private:
    const std::string _url;
    Outcomes& _outcomes;
};

// Builds an answer that carries the Client text of a captured request; without that exact text the
// client thread would drop it.
std::string answerFor(const std::string& request, const std::string& status)
{
    TXMLDoc doc("x");
    // The length passed includes the terminating zero.
    doc.fromBuffer(request.c_str(), static_cast<int>(request.size()) + 1);
    return "<TMsg><TRes Status=\"" + status + "\"/><Client>" + doc.getValue("/TMsg/Client") +
           "</Client></TMsg>";
}

class Interface : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(runtime.listening());
        // The peer has to be listening by now, since its port is needed here.
        tx = std::make_unique<TTransportTCP>("127.0.0.1", runtime.port(), "test");
        itf = std::make_unique<TXMLInterface>("t", &rx, tx.get());
        itf->addServer();
        itf->addClient("cli");
        ASSERT_TRUE(itf->Initialize());
        itf->Start();
    }
    void TearDown() override
    {
        // Stopping first ends the client thread while outcomes, which its transactions refer to,
        // still exists.
        itf->Stop();
        itf->Terminate();
    }
    // The default is 60,000,000 microseconds, one minute, so a timeout is expected only where a
    // test passes a short value.
    void send(const std::string& url, int64_t timeout = 60 * 1000 * 1000)
    {
        itf->client()->send(std::make_unique<Recorded>(url, timeout, outcomes));
    }

    test::PrivateRuntimeDir dir;
    test::TcpEnd runtime;
    TTransportIPCSocketRx rx{"wexmar_itf_pipe"};
    std::unique_ptr<TTransportTCP> tx;
    // Declared after rx and tx, whose pointers it holds, so that it is destroyed before them.
    std::unique_ptr<TXMLInterface> itf;
    Outcomes outcomes;
};

// Each answer is sent only after its request was read, so the next request can appear only once
// the one before has ended.
TEST_F(Interface, ThreeTransactionsGoOutOneAfterTheOther)
{
    TLogCapture log("int.t");
    send("/a");
    send("/b");
    send("/c");
    for (const char* url : {"/a", "/b", "/c"}) {
        const std::string request = runtime.next();
        ASSERT_NE(std::string::npos, request.find(std::string("Type=\"") + url + "\"")) << url << ": " << request;
        if (std::string(url) == "/a") {
            // "/b" finds the queue empty and logs 0, "/c" then logs 1; seeing 1 means that both
            // are waiting.
            ASSERT_TRUE(waitUntil([&] { return log.contains("adding command to queue. Item=1"); }));
            EXPECT_TRUE(log.contains("adding command to queue. Item=0"));
            // Nothing more goes out while the first waits.
            EXPECT_EQ("", runtime.next(100 * 1000));
        }
        ASSERT_TRUE(test::pipeSend("wexmar_itf_pipe", answerFor(request, "SUCCESS")));
    }
    ASSERT_TRUE(waitUntil([&] { return outcomes.texts().size() == 3; }));
    EXPECT_EQ((std::vector<std::string>{"/a SUCCESS", "/b SUCCESS", "/c SUCCESS"}), outcomes.texts());
}

// The id must reach the peer unchanged and be masked only in the log.
TEST_F(Interface, TheSessionIdOfARequestIsMaskedInTheLog)
{
    TLogCapture log("int.t");
    const std::string id = "1234567890123456789012345678901234567890";
    // A timeout of 1 microsecond ends the transaction without an answer from the peer.
    send("/Session/" + id + "/Contacts/AddIn", 1);
    ASSERT_NE(std::string::npos, runtime.next().find(id)) << "the request itself carries the id";
    ASSERT_TRUE(waitUntil([&] { return outcomes.texts().size() == 1; }));
    EXPECT_TRUE(log.contains("sending request /Session/***/Contacts/AddIn(POST)"));
    EXPECT_FALSE(log.contains(id));
}

TEST_F(Interface, ALateAnswerIsDroppedNotTakenForTheNextTransaction)
{
    send("/first", 1);
    const std::string first = runtime.next();
    // The first must have timed out before the second is sent, or the second would only be queued.
    ASSERT_TRUE(waitUntil([&] { return outcomes.texts().size() == 1; }));
    send("/second");
    const std::string second = runtime.next();
    ASSERT_FALSE(second.empty());
    // The client name fits but the number is the older one, so accept takes it and handle drops
    // it. If it were taken for the second, the outcome would read "/second FAIL".
    ASSERT_TRUE(test::pipeSend("wexmar_itf_pipe", answerFor(first, "FAIL")));
    ASSERT_TRUE(test::pipeSend("wexmar_itf_pipe", answerFor(second, "SUCCESS")));
    ASSERT_TRUE(waitUntil([&] { return outcomes.texts().size() == 2; }));
    EXPECT_EQ((std::vector<std::string>{"/first timeout", "/second SUCCESS"}), outcomes.texts());
}

// With a timeout of one minute, an early "/x timeout" can only come from the failed connect in
// begin, not from the timer.
TEST(InterfaceWithoutPeer, AFailedConnectEndsTheTransactionAtOnce)
{
    test::PrivateRuntimeDir dir;
    uint16_t port = 0;
    {
        // Supplies a port number and stops listening at the end of the block, so that the connect
        // below finds no peer.
        test::TcpEnd closed;
        port = closed.port();
    }
    TTransportIPCSocketRx rx("wexmar_itf_nopeer");
    TTransportTCP tx("127.0.0.1", port, "test");
    TXMLInterface itf("n", &rx, &tx);
    itf.addClient("cli");
    ASSERT_TRUE(itf.Initialize());
    itf.Start();
    Outcomes outcomes;
    itf.client()->send(std::make_unique<Recorded>("/x", 60 * 1000 * 1000, outcomes));
    EXPECT_TRUE(waitUntil([&] { return outcomes.texts().size() == 1; }));
    // Stopped before outcomes goes out of scope, because the transaction holds a reference to it.
    itf.Stop();
    EXPECT_EQ((std::vector<std::string>{"/x timeout"}), outcomes.texts());
}

// A receiver whose first connect is held until the test lets it go.
class HeldReceiver : public TTransportIPCSocketRx
{
public:
    HeldReceiver() : TTransportIPCSocketRx("wexmar_itf_held") {}
    void interrupt() override
    {
        // The real interrupt comes before the flag, so a test that sees the flag knows the
        // interrupt has been made.
        TTransportIPCSocketRx::interrupt();
        interrupted = true;
    }
    std::atomic<bool> connecting{false}, release{false}, interrupted{false};

protected:
    bool _connect() override
    {
        connecting = true;
        // Keeps the server thread inside its first connect, so that the stop can overtake it.
        waitUntil([this] { return release.load(); });
        return TTransportIPCSocketRx::_connect();
    }
};

// Forces one order: the thread enters connect, the stop interrupts, and only then does connect go
// on. That connect undoes the interrupt, so run must look at enabled() again before it receives.
TEST(ServerThread, AStopThatComesBeforeTheFirstConnectEndsTheThread)
{
    test::PrivateRuntimeDir dir;
    HeldReceiver rx;
    TServerThread server("held", rx);
    server.start();
    ASSERT_TRUE(waitUntil([&] { return rx.connecting.load(); }));
    std::atomic<bool> stopped{false};
    // stop waits for the server thread, which is still held in connect, so it needs a thread of
    // its own.
    std::thread stopper([&] {
        server.stop();
        stopped = true;
    });
    ASSERT_TRUE(waitUntil([&] { return rx.interrupted.load(); }));
    rx.release = true;
    EXPECT_TRUE(waitUntil([&] { return stopped.load(); })) << "the receive after the stop waits for ever";
    // Let a stuck one go, so that the test ends either way.
    rx.interrupt();
    stopper.join();
}

// Returns only STATUS_OK, so a 400 in the table below comes from the node's own search for a verb.
class NoopVerb : public TIfCommandVerb
{
public:
    explicit NoopVerb(const std::string& method) : TIfCommandVerb(method) {}
    int32_t execute(TXMLDoc&, TResponse&) override { return STATUS_OK; }
};

TEST(CommandTree, UrlsAndMethodWordsFindTheirVerb)
{
    TIfCommandNode root("root");
    root.find(TIfCommandNode::segments("Contacts/AddIn"), 0, true)->addVerb(std::make_unique<NoopVerb>("POST"));
    // The "*" stands for one segment, which lets "Session/42/Hello" reach this node.
    root.find(TIfCommandNode::segments("Session/*/Hello"), 0, true)->addVerb(std::make_unique<NoopVerb>("POST"));
    struct Case { const char* url; const char* method; int32_t status; };
    // "Contacts" and "/" lead to nodes that exist but hold no verb, so they give 400 and not a
    // null node. "post" fails because the method word is compared with its case.
    const Case cases[] = {
        {"Contacts/AddIn", "POST", STATUS_OK},      {"/Contacts/AddIn/", "POST", STATUS_OK},
        {"Contacts", "POST", failureStatus(400)},   {"/", "POST", failureStatus(400)},
        {"Contacts/AddIn", "GET", failureStatus(400)}, {"Contacts/AddIn", "post", failureStatus(400)},
        {"Session/42/Hello", "POST", STATUS_OK},
    };
    for (const Case& c : cases) {
        TIfCommandNode* node = root.find(TIfCommandNode::segments(c.url), 0, false);
        ASSERT_NE(nullptr, node) << c.url;
        TXMLDoc request("r");
        TResponse response;
        EXPECT_EQ(c.status, node->execute(c.method, request, response)) << c.url << " " << c.method;
    }
    // The node for "AddIn" has no child "x", and without create the search ends in null.
    EXPECT_EQ(nullptr, root.find(TIfCommandNode::segments("Contacts/AddIn/x/y"), 0, false));
}

}
}
