/*
 * Drives TCPSocket objects over loopback and checks what their observers hear, and in which order,
 * through connecting, listening, sending and closing. The fixture supplies the thread pool and
 * pollset, and a SocketRecorder turns callbacks into lines of text that the tests compare. Reports
 * come in asynchronously, so the tests use waitUntil to wait for a count or a log line before they
 * rely on what was recorded. The helpers work on plain system sockets beside the class under test,
 * which lets a test end a connection in a chosen way and look at the kernel's own view of it.
 */
#include "tcpsockettestsupport.h"
#include "tlogcapture.h"
#include "twaituntil.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <condition_variable>
#include <fstream>
#include <future>
#include <sstream>

namespace {
const char* const kSocketLogger = "Zorbel.P2P.NetworkLayer.Socket";

// A loopback port on which nothing listens.
uint16_t closedPort()
{
    // Binding to port 0 makes the system pick a free port, which is read back from the socket. The
    // socket is closed without a listen, so a connect to that port is refused.
    MemoryPool pool;
    apr_sockaddr_t* address = nullptr;
    apr_socket_t* socket = nullptr;
    apr_sockaddr_info_get(&address, "127.0.0.1", APR_INET, 0, 0, pool.get());
    apr_socket_create(&socket, APR_INET, SOCK_STREAM, APR_PROTO_TCP, pool.get());
    EXPECT_EQ(apr_socket_bind(socket, address), APR_SUCCESS);
    apr_sockaddr_t* bound = nullptr;
    apr_socket_addr_get(&bound, APR_LOCAL, socket);
    const uint16_t port = bound->port;
    apr_socket_close(socket);
    return port;
}

// A plain client connected to the loopback port; its local port in `local`.
int connectRaw(uint16_t port, uint16_t& local)
{
    // The kernel completes the connect through the listen queue, so this can return before the
    // listener has accepted anything. The caller owns the descriptor and has to close it.
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    EXPECT_EQ(::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
    sockaddr_in bound{};
    socklen_t length = sizeof bound;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&bound), &length);
    // Host byte order, to compare with the ports parsed from the kernel's table.
    local = ntohs(bound.sin_port);
    return fd;
}

// Whether the kernel shows the listening side's end of the connection from
// the client's port `remote` as established still.
bool establishedFrom(uint16_t listening, uint16_t remote)
{
    // The first line of the table is a heading. In the rows after it the second and third fields
    // are the local and the far address in hex, so 0100007F:1F90 means port 8080, and state 01 is
    // established. The client's own row has the two ports the other way round and so does not
    // match.
    std::ifstream table("/proc/net/tcp");
    std::string line;
    std::getline(table, line);
    while (std::getline(table, line)) {
        std::istringstream fields(line);
        std::string slot, local, far, state;
        fields >> slot >> local >> far >> state;
        const auto portOf = [](const std::string& address) {
            return static_cast<uint16_t>(std::stoul(address.substr(address.find(':') + 1), nullptr, 16));
        };
        if (portOf(local) == listening && portOf(far) == remote && state == "01")
            return true;
    }
    return false;
}

// Holds the listener's accepts in its first report until let go.
struct GatedRecorder : SocketRecorder
{
    void OnSocketGotNewConnection(std::shared_ptr<TCPSocket> socket) override
    {
        // Recorded before the wait, so the first connection already counts while the gate is shut.
        SocketRecorder::OnSocketGotNewConnection(socket);
        std::unique_lock<std::mutex> lock(gate);
        held = true;
        changed.notify_all();
        // The wait gives the lock back, so the test can see held and call letGo. Once set, open
        // stays set and later reports pass straight through. The 30 seconds keep a failed test
        // from hanging a worker here.
        changed.wait_for(lock, std::chrono::seconds(30), [&] { return open; });
    }
    void letGo()
    {
        std::lock_guard<std::mutex> lock(gate);
        open = true;
        changed.notify_all();
    }
    std::mutex gate;
    std::condition_variable changed;
    bool held = false;
    bool open = false;
};
}

// On both ends the observer is added before StartReceiving, so that no message comes in unheard.
// The close at the end is tested one way: the accepted end is destroyed, and the outgoing end has
// to find out by reading.
TEST_F(TCPSocketTest, AConnectedPairExchangesMessagesBothWays)
{
    auto listenerEvents = std::make_shared<SocketRecorder>();
    auto listener = listen(listenerEvents);
    ASSERT_TRUE(listener);
    auto outgoing = TCPSocket::Create(pool, pollset, "127.0.0.1", listener->GetLocalPort());
    auto outgoingEvents = std::make_shared<SocketRecorder>();
    ASSERT_TRUE(outgoing->Connect());
    EXPECT_TRUE(outgoing->Connect()) << "a connected socket stays connected";
    outgoing->Add(outgoingEvents);
    ASSERT_TRUE(outgoing->StartReceiving());

    ASSERT_TRUE(waitUntil([&] { return listenerEvents->lastAccepted() != nullptr; }));
    std::shared_ptr<TCPSocket> accepted = listenerEvents->lastAccepted();
    auto acceptedEvents = std::make_shared<SocketRecorder>();
    accepted->Add(acceptedEvents);
    ASSERT_TRUE(accepted->StartReceiving());
    EXPECT_TRUE(accepted->IsConnected());

    outgoing->SendMessage(rawMessage("hello"));
    ASSERT_TRUE(waitUntil([&] { return acceptedEvents->count("received") == 1; }));
    accepted->SendMessage(rawMessage("welcome"));
    ASSERT_TRUE(waitUntil([&] { return outgoingEvents->count("received") == 1; }));
    ASSERT_TRUE(waitUntil([&] { return acceptedEvents->count("sent") == 1; }));
    EXPECT_EQ(acceptedEvents->events(), (std::vector<std::string>{"received hello", "sent welcome"}));
    EXPECT_EQ(outgoingEvents->events(), (std::vector<std::string>{"sent hello", "received welcome"}));
    EXPECT_EQ(listenerEvents->events(), (std::vector<std::string>{"accepted"}));

    accepted->DestroySocket();
    EXPECT_TRUE(waitUntil([&] { return outgoingEvents->count("close") == 1; })) << "the peer's close is read";
    EXPECT_FALSE(outgoing->IsActive());
}

TEST_F(TCPSocketTest, ConnectToAClosedPortAnswersFalseWithinTheTimeOutAndClosesTheSocket)
{
    // Undoes the fixture's shortened timings, so that Connect is held to its full time-out against
    // the five seconds below. TearDown puts the earlier scale back.
    TTimings::setScale(1);
    TLogCapture log(kSocketLogger);
    auto socket = TCPSocket::Create(pool, pollset, "127.0.0.1", closedPort());
    auto recorder = std::make_shared<SocketRecorder>();
    socket->Add(recorder);
    // Connect blocks, so it runs on a thread of its own and the test can stop waiting for it.
    // Leaving the test early still joins that thread, because a future from std::async waits in
    // its destructor.
    auto connected = std::async(std::launch::async, [&] { return socket->Connect(); });
    ASSERT_TRUE(waitUntil([&] { return connected.wait_for(std::chrono::seconds(0)) == std::future_status::ready; },
                          std::chrono::seconds(5)));
    EXPECT_FALSE(connected.get());
    EXPECT_TRUE(log.contains("Unable to establish connection", "DEBUG"));
    EXPECT_EQ(recorder->events(), (std::vector<std::string>{"close"}));
    EXPECT_FALSE(socket->IsActive());
    EXPECT_FALSE(socket->IsConnected());
}

// Both calls answer true. The second differs in its log line and in the observer hearing nothing
// more.
TEST_F(TCPSocketTest, DestroyingTwiceClosesOnce)
{
    TLogCapture log(kSocketLogger);
    RawPair pair;
    std::shared_ptr<SocketRecorder> recorder;
    auto socket = wrap(pair.server, pair.serverPool, recorder);
    EXPECT_TRUE(socket->DestroySocket());
    EXPECT_TRUE(socket->DestroySocket());
    EXPECT_EQ(recorder->events(), (std::vector<std::string>{"close"}));
    EXPECT_TRUE(log.contains("_CloseSocket called on already inactive socket"));
}

TEST_F(TCPSocketTest, ClosingReportsEveryUnsentMessageThenTheClose)
{
    TLogCapture log(kSocketLogger);
    // With small buffers and nobody reading the server end, 8 MB cannot leave at once, so the
    // first message gets stuck half written.
    RawPair pair(4096, 4096);
    std::shared_ptr<SocketRecorder> recorder;
    auto sender = wrap(pair.client, pair.clientPool, recorder, false);
    sender->SendMessage(rawMessage("first " + std::string(8 * 1024 * 1024, 'x')));
    // The busy line proves that writing the first message has begun. Closing before that would not
    // test the half-written case.
    ASSERT_TRUE(waitUntil([&] { return log.contains("When writing data got temporarily busy response"); }));
    for (const char* text : {"second", "third", "fourth"})
        sender->SendMessage(rawMessage(text));
    sender->DestroySocket();
    // Read without a wait: the failures and the close have to be reported by the time
    // DestroySocket returns. The waiting messages come first, in the order they were sent.
    const std::vector<std::string> events = recorder->events();
    ASSERT_EQ(events.size(), 5u);
    EXPECT_EQ(events[0], "failed second");
    EXPECT_EQ(events[1], "failed third");
    EXPECT_EQ(events[2], "failed fourth");
    // The 7 characters of "failed " and the 6 of "first " make 13, which keeps the 8 MB of filler
    // out of a failure's printout.
    EXPECT_EQ(events[3].substr(0, 13), "failed first ") << "the half-written one last";
    EXPECT_EQ(events[4], "close");
    sender->SendMessage(rawMessage("too late"));
    EXPECT_EQ(recorder->events().size(), 5u) << "a closed socket has no observers left";
}

TEST_F(TCPSocketTest, ANewListenerTakesThePortOfOneJustClosed)
{
    auto listenerEvents = std::make_shared<SocketRecorder>();
    auto listener = listen(listenerEvents);
    ASSERT_TRUE(listener);
    const uint16_t port = listener->GetLocalPort();
    auto client = TCPSocket::Create(pool, pollset, "127.0.0.1", port);
    auto clientEvents = std::make_shared<SocketRecorder>();
    ASSERT_TRUE(client->Connect());
    client->Add(clientEvents);
    ASSERT_TRUE(client->StartReceiving());
    ASSERT_TRUE(waitUntil([&] { return listenerEvents->lastAccepted() != nullptr; }));
    // The listening side closes first, so its end of the connection waits out
    // its close on the port.
    listenerEvents->lastAccepted()->DestroySocket();
    ASSERT_TRUE(waitUntil([&] { return clientEvents->count("close") == 1; }));
    listener->DestroySocket();

    // The pollset lets the old handle go when it next wakes; the connection
    // waiting out its close holds the port for a minute.
    std::shared_ptr<TCPSocket> again;
    // A try that fails is given up together with its socket, and the next try starts with a new
    // one.
    EXPECT_TRUE(waitUntil([&] {
        again = TCPSocket::Create(pool, pollset, port, "127.0.0.1");
        return again->BindAndListen(50);
    }));
    EXPECT_EQ(again->GetLocalPort(), port);
    // A refused BindAndListen is expected to leave the socket active, unlike a refused Connect,
    // which closes it.
    auto taken = TCPSocket::Create(pool, pollset, port, "127.0.0.1");
    EXPECT_FALSE(taken->BindAndListen(50)) << "a port in use stays taken";
    EXPECT_TRUE(taken->IsActive());
}

// While the first report is held, four more clients queue up in the kernel and three of them
// close. The two that closed without sending a byte must not reach the observer. The one that left
// a byte to be read must, although it is gone as well.
TEST_F(TCPSocketTest, AConnectionWhoseFarEndHasGoneBeforeItIsAcceptedIsClosedUnseen)
{
    auto listenerEvents = std::make_shared<GatedRecorder>();
    auto listener = listen(listenerEvents);
    ASSERT_TRUE(listener);
    const uint16_t port = listener->GetLocalPort();
    uint16_t local = 0;
    const int first = connectRaw(port, local);
    {
        // Until the first accept is held, a later client could be accepted before it has ended,
        // and its case would test nothing.
        std::unique_lock<std::mutex> lock(listenerEvents->gate);
        ASSERT_TRUE(listenerEvents->changed.wait_for(lock, std::chrono::seconds(20),
                                                     [&] { return listenerEvents->held; }));
    }
    // The accepts wait behind the first one's report meanwhile.
    // Each ends its client its own way; -1 once closed.
    struct Case
    {
        const char* name;
        bool seen;
        std::function<int(int)> end;
    };
    // Lingering for zero seconds makes close send a reset instead of an orderly end.
    const linger reset{1, 0};
    const std::vector<Case> cases = {
        {"reset", false, [&](int fd) {
             ::setsockopt(fd, SOL_SOCKET, SO_LINGER, &reset, sizeof reset);
             return ::close(fd), -1;
         }},
        {"closed with nothing sent", false, [](int fd) { return ::close(fd), -1; }},
        {"sent a byte, then closed", true, [](int fd) {
             EXPECT_EQ(::send(fd, "x", 1, 0), 1);
             return ::close(fd), -1;
         }},
        {"still open", true, [](int fd) { return fd; }},
    };
    // Descriptors the test still has to close: the first client's and the one that its case hands
    // back open.
    std::vector<int> open{first};
    for (const Case& c : cases) {
        const int fd = c.end(connectRaw(port, local));
        if (fd >= 0)
            open.push_back(fd);
        // The listening side has heard of the end before its accept.
        ASSERT_TRUE(waitUntil([&] { return c.seen || !establishedFrom(port, local); })) << c.name;
    }
    listenerEvents->letGo();
    ASSERT_TRUE(waitUntil([&] { return listenerEvents->count("accepted") >= 3; }));
    // The still-open client is the last in the queue: every other one was
    // looked at by the time it came.
    EXPECT_EQ(listenerEvents->count("accepted"), 3) << "the first one, the byte sender's and the open one's";
    for (int fd : open)
        ::close(fd);
    listener->DestroySocket();
}
