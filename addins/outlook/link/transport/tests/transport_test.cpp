/*
 * Tests both directions of the link over real loopback sockets and pipes. The receiving tests run
 * a receiver on its own thread, write a port number to its pipe and serve the message from a data
 * connection; the sending tests point a sender at a port the test controls. Outcomes that reach no
 * listener, such as drops and refusals, are checked through captured log lines. Two tests need a
 * listener owned by a second user and skip themselves when that user cannot be made.
 */
#include "link/transport/ttransportipcsocketrx.h"
#include "link/transport/ttransporttcp.h"

#include "base/tsocket.h"
#include "base/ttimings.h"
#include "platform/tloopbackpeer.h"

#include "scriptedruntime.h"
#include "tlogcapture.h"
#include "totheruser.h"
#include "twaituntil.h"

#include <gtest/gtest.h>

#include <apr_portable.h>

#include <atomic>
#include <cerrno>
#include <thread>
#include <vector>

#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace wexmar {
namespace {

// Records the text of each message it is offered. The receiver's thread fills the list while the
// test's thread polls count(), hence the mutex; the tests read texts directly only once count()
// has reached the number of messages sent, when no more are due.
class Collector : public TTransport::Listener
{
public:
    Collector() : Listener("collector") {}
    bool accept(TXMLDoc&) override { return true; }
    void handle(TXMLDoc& message) override
    {
        std::lock_guard<std::mutex> guard(mutex);
        texts.push_back(message.getValue("/TMsg/Text"));
    }
    std::size_t count()
    {
        std::lock_guard<std::mutex> guard(mutex);
        return texts.size();
    }
    std::mutex mutex;
    std::vector<std::string> texts;
};

// Runs receive() in a loop on a thread of its own, because one call handles at most one message.
// The folder is declared before the receiver, so it is set up first and removed last.
class Receiving : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Registered before the thread starts, so that no message can be dispatched without a
        // listener.
        rx.addListener(&collector);
        thread = std::thread([this] {
            while (running.load())
                rx.receive();
        });
    }
    void TearDown() override
    {
        // The flag goes first: once interrupted, receive() returns at once, and a loop still
        // running would spin. The join has to come before the members the thread uses are
        // destroyed.
        running.store(false);
        rx.interrupt();
        thread.join();
    }
    static std::string message(const std::string& text) { return "<TMsg><Text>" + text + "</Text></TMsg>"; }

    test::PrivateRuntimeDir dir;
    TTransportIPCSocketRx rx{"wexmar_test_pipe"};
    Collector collector;
    std::atomic<bool> running{true};
    std::thread thread;
};

TEST_F(Receiving, ALargeMessageAndManySmallOnesArriveWholeAndInOrder)
{
    // With its tags and NUL this message has 1,048,603 bytes, so the receiver's 2,048-byte buffer
    // needs at least 513 reads to take it, still far below the 16 MiB cap.
    const std::string large(1024 * 1024, 'x');
    ASSERT_TRUE(test::pipeSend("wexmar_test_pipe", message(large)));
    for (int i = 0; i < 40; ++i)
        ASSERT_TRUE(test::pipeSend("wexmar_test_pipe", message(std::to_string(i))));
    // One large message and 40 small ones make 41; the small message i is therefore found at index
    // i + 1.
    ASSERT_TRUE(waitUntil([this] { return collector.count() == 41u; }));
    EXPECT_EQ(large, collector.texts.at(0));
    for (int i = 0; i < 40; ++i)
        EXPECT_EQ(std::to_string(i), collector.texts.at(static_cast<std::size_t>(i) + 1));
}

TEST_F(Receiving, AnOverlongPipeMessageIsDroppedAndTheNextOneArrives)
{
    // The logger's name is "trn." followed by the log name that the receiver's constructor builds
    // from its pipe name.
    TLogCapture log("trn.TTransportIPCSocketRx.wexmar_test_pipe");
    // A port text with a tail beyond the pipe's 1,024 bytes.
    const std::string overlong = "9350" + std::string(1100, ' ');
    // Tried again until it succeeds, since the receiver's thread may not have created its pipe
    // yet. The text has 1,104 bytes; the receiver stops at 1,025, one over the cap, and drops it
    // although its leading digits would make a valid port.
    bool written = false;
    ASSERT_TRUE(waitUntil([&] {
        TNamedPipe pipe;
        written = pipe.open("wexmar_test_pipe") == TNamedPipe::Opened && pipe.write(overlong.data(), overlong.size());
        return written;
    }));
    ASSERT_TRUE(waitUntil([&] { return log.contains("pipe message above 1024 bytes: dropped", "ERROR"); }));
    ASSERT_TRUE(test::pipeSend("wexmar_test_pipe", message("after")));
    // A count of one shows both that the overlong text led to no message and that the receiver
    // went on to create another pipe.
    ASSERT_TRUE(waitUntil([this] { return collector.count() == 1u; }));
    EXPECT_EQ("after", collector.texts.at(0));
}

TEST(PortText, LeadingDigitsGiveThePortAnythingElseZero)
{
    struct Case { const char* text; uint16_t port; };
    // The pair 65535 and 65536 marks the edge of the range. The row of nines gives 0 at its fifth
    // digit, where 99999 passes 65535, long before the sum could overflow.
    const Case cases[] = {{"9450", 9450}, {"9350xyz", 9350}, {"x9350", 0}, {"", 0}, {"65535", 65535}, {"65536", 0},
                          {"99999999999999999999", 0}};
    for (const Case& c : cases)
        EXPECT_EQ(c.port, TTransportIPCSocketRx::parsePort(c.text)) << c.text;
}

TEST(Sending, OneMessageWithItsNulPerConnection)
{
    test::TcpEnd end;
    ASSERT_TRUE(end.listening());
    TTransportTCP tx("127.0.0.1", end.port(), "test");
    // The second round uses the same sender again: it gets a new connection only because
    // disconnect() has cleared the connected state; otherwise connect() would return true without
    // opening anything.
    for (const char* text : {"one", "two"}) {
        // The sender waits for the receiver to close: it reads on its own thread.
        std::string got;
        std::thread receiving([&] { got = end.next(); });
        ASSERT_TRUE(tx.connect());
        auto doc = std::make_unique<TLockedXMLDoc>("x");
        doc->reset("TMsg");
        doc->addChild("/TMsg", "Text", text);
        tx.send(std::move(doc));
        tx.disconnect();
        receiving.join();
        // next() returns an empty string unless a NUL arrived, so a match here also proves that
        // the terminator was sent. Reading got is sound only after the join.
        EXPECT_NE(std::string::npos, got.find(std::string("<Text>") + text + "</Text>"));
    }
}

// The receiver tells who sent by the owner of the connection's other end:
// after its message the sender ends its side but keeps its socket until the
// receiver has closed, or gives up after a while when the receiver does not.
TEST(Sending, TheSenderOwnsItsEndUntilTheReceiverCloses)
{
    struct Case
    {
        const char* name;
        bool receiverCloses;
    };
    // The scale is static and so shared by the whole test program; it is put back at the end for
    // the tests that follow.
    const double scale = TTimings::scale();
    for (const Case c : {Case{"receiver closes", true}, Case{"receiver holds on", false}}) {
        // Holding on lasts the sender's whole wait: a short one.
        TTimings::setScale(c.receiverCloses ? 1.0 : 0.01);
        TSocket listener("127.0.0.1", 0);
        ASSERT_TRUE(listener.bindAndListen(4)) << c.name;
        TTransportTCP tx("127.0.0.1", listener.boundPort(), "test");
        std::atomic<bool> disconnected{false};
        // disconnect() blocks until the receiver closes or the wait runs out, so the sender needs
        // its own thread while this one plays the receiver.
        std::thread sending([&] {
            if (tx.connect()) {
                auto doc = std::make_unique<TLockedXMLDoc>("x");
                doc->reset("TMsg");
                tx.send(std::move(doc));
            }
            tx.disconnect();
            disconnected.store(true);
        });
        ASSERT_TRUE(listener.poll(10 * APR_USEC_PER_SEC)) << c.name;
        bool owned = false;
        listener.accept(
            [&](std::unique_ptr<TSocket> connection, void*) {
                // The message and then the end of the stream.
                apr_os_sock_t fd = -1;
                // The poll, the reads and the ownership check below all work on the raw
                // descriptor.
                if (apr_os_sock_get(&fd, connection->_getSocket()) != APR_SUCCESS)
                    return true;
                bool ended = false;
                char buffer[4096];
                // The first reads return the message; a read of 0 bytes then marks the sender's
                // half-close. EAGAIN only means that nothing was there yet, so the loop polls
                // again, for at most 100 rounds.
                for (int reads = 0; !ended && reads < 100; ++reads) {
                    pollfd entry{fd, POLLIN, 0};
                    if (::poll(&entry, 1, 10000) != 1)
                        break;
                    const ssize_t got = ::recv(fd, buffer, sizeof buffer, 0);
                    ended = got == 0;
                    if (got < 0 && errno != EAGAIN)
                        break;
                }
                // Asked only after the end of the stream, because a sender that had closed
                // outright by then would no longer own its end.
                owned = ended && TLoopbackPeer::isSameUser(fd);
                // The connection is held open until the sender's disconnect() has returned, which
                // shows that the sender gives up by itself. In the other case returning from the
                // callback releases the connection and lets the sender finish.
                if (!c.receiverCloses) {
                    EXPECT_TRUE(::waitUntil([&] { return disconnected.load(); })) << c.name;
                }
                return true;
            },
            nullptr);
        sending.join();
        // Not checked when the receiver holds on: the shortened wait may already have passed, and
        // the sender's socket with it, when the owner is looked up.
        if (c.receiverCloses) {
            EXPECT_TRUE(owned) << c.name;
        }
        EXPECT_TRUE(disconnected.load()) << c.name;
    }
    TTimings::setScale(scale);
}

TEST(Sending, WithoutConnectionTheMessageIsDroppedWithAnError)
{
    TLogCapture log("trn.test");
    // connect() is never called, so send() returns before it uses the port or the document.
    TTransportTCP tx("127.0.0.1", 1, "test");
    tx.send(std::make_unique<TLockedXMLDoc>("x"));
    EXPECT_TRUE(log.contains("trying to send when not connected.", "ERROR"));
}

}
}

namespace wexmar {
namespace {

// A listener of another user on a loopback port, while the object lives.
class ForeignListener
{
public:
    // Two pipes tie the child to this object: "ready" brings the port number back, and "_hold"
    // keeps the child alive. The child closes its own copy of the hold pipe's write end, or its
    // final read would never see the end of the stream.
    explicit ForeignListener(const TOtherUser& user)
    {
        int ready[2];
        if (::pipe(_hold) != 0 || ::pipe(ready) != 0)
            return;
        _child = user.start([&] {
            ::close(_hold[1]);
            const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
            // The port stays 0, so the kernel picks a free one, which getsockname then reports.
            sockaddr_in address{};
            address.sin_family = AF_INET;
            address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
            socklen_t length = sizeof address;
            if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&address), length) != 0 || ::listen(fd, 4) != 0 ||
                ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0)
                return 1;
            const uint16_t port = ntohs(address.sin_port);
            if (::write(ready[1], &port, sizeof port) != sizeof port)
                return 1;
            char byte;
            // Blocks until the destructor closes the other end; the read then returns 0 and the
            // child exits with 0, its listener going with it.
            return ::read(_hold[0], &byte, 1) < 0 ? 1 : 0;
        });
        ::close(_hold[0]);
        ::close(ready[1]);
        // If the child fails before it writes, its exit closes the last write end and this read
        // returns 0 bytes. The port then stays 0, which the tests assert against.
        if (::read(ready[0], &_port, sizeof _port) != sizeof _port)
            _port = 0;
        ::close(ready[0]);
    }
    // Closing the pipe has to come before the wait, since the child runs until that close.
    ~ForeignListener()
    {
        ::close(_hold[1]);
        if (_child > 0)
            TOtherUser::wait(_child);
    }
    uint16_t port() const { return _port; }

private:
    int _hold[2] = {-1, -1};
    pid_t _child = -1;
    uint16_t _port = 0;
};

TEST(Sending, AListenerOfAnotherUserGetsNothing)
{
    TOtherUser user;
    if (!user.made())
        GTEST_SKIP() << user.reason();
    ForeignListener foreign(user);
    ASSERT_NE(0, foreign.port());
    TLogCapture log("trn.test");
    TTransportTCP tx("127.0.0.1", foreign.port(), "test");
    // The listener does accept connections, so the refusal can only come from the ownership check
    // made before connecting.
    EXPECT_FALSE(tx.connect());
    EXPECT_TRUE(log.contains("is another user's: nothing is sent", "ERROR"));
}

// While the runtime is down, the sender says so rather than blame a user.
TEST(Sending, WithNobodyListeningTheRuntimeIsSaidNotToListen)
{
    uint16_t port = 0;
    {
        // The probe borrows a free port and gives it back at the end of the block, leaving a
        // number on which nobody is expected to listen.
        TSocket probe("127.0.0.1", 0);
        ASSERT_TRUE(probe.bindAndListen(1));
        port = probe.boundPort();
    }
    TLogCapture log("trn.test");
    TTransportTCP tx("127.0.0.1", port, "test");
    EXPECT_FALSE(tx.connect());
    EXPECT_TRUE(log.contains("Error connection to socket on port " + std::to_string(port), "ERROR")) << log.all();
    EXPECT_TRUE(log.contains("the runtime is not listening on port " + std::to_string(port), "WARN")) << log.all();
    // No line may mention a user: that tells the answer "nobody listens" from "another user
    // listens".
    EXPECT_FALSE(log.contains("user")) << log.all();
}

// A pipe message that names another user's listener gets no connection;
// such refusals cost a line a period, and the runtime's next message arrives.
TEST_F(Receiving, ADataPortOfAnotherUserIsNotConnectedTo)
{
    TOtherUser user;
    if (!user.made())
        GTEST_SKIP() << user.reason();
    ForeignListener foreign(user);
    ASSERT_NE(0, foreign.port());
    TLogCapture log("trn.TTransportIPCSocketRx.wexmar_test_pipe");
    const std::string port = std::to_string(foreign.port());
    // Each written once the receiver is done with the last pipe: one that
    // comes while the last is read would be lost with that pipe.
    const auto pipesDone = [&] {
        // readPort() logs this line once for each pipe it has finished with. Round i waits for
        // more than i of them, so the third round, i = 2, waits for the third line.
        std::size_t done = 0;
        for (const std::string& text : log.texts())
            done += text.find("Disconnecting IPC pipe") != std::string::npos;
        return done;
    };
    for (std::size_t i = 0; i < 3; ++i) {
        ASSERT_TRUE(waitUntil([&] {
            TNamedPipe pipe;
            return pipe.open("wexmar_test_pipe") == TNamedPipe::Opened && pipe.write(port.data(), port.size());
        }));
        ASSERT_TRUE(waitUntil([&] { return pipesDone() > i; })) << log.all();
    }
    ASSERT_TRUE(test::pipeSend("wexmar_test_pipe", message("after"))) << log.all();
    ASSERT_TRUE(waitUntil([this] { return collector.count() == 1u; }));
    EXPECT_EQ("after", collector.texts.at(0));
    // Three refusals must give a single line: the first is reported at once, with a count of 1,
    // and the other two fall within the same period.
    std::size_t lines = 0;
    for (const std::string& text : log.texts())
        lines += text.find("data port " + port + " refused") != std::string::npos;
    EXPECT_EQ(1u, lines) << log.all();
    EXPECT_TRUE(log.contains("its listener is not of this user (1 connection refused since the last report)", "WARN"))
        << log.all();
}

}
}
