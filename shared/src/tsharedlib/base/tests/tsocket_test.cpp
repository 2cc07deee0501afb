#include "base/tsocket.h"
#include "base/tests/testsupport.h"
#include "tlogcapture.h"

#include <gtest/gtest.h>

#include <apr_portable.h>
#include <apr_time.h>
#include <sys/ioctl.h>

#include <cerrno>
#include <functional>
#include <future>
#include <poll.h>
#include <string>
#include <sys/socket.h>
#include <thread>
#include <vector>

namespace {
// A listening socket on a free port of the given host, and a connected pair.
struct Connection {
    std::unique_ptr<TSocket> server;
    std::unique_ptr<TSocket> client;
    std::unique_ptr<TSocket> accepted;

    explicit Connection(const std::string& host = "127.0.0.1")
    {
        server = std::make_unique<TSocket>(host, 0);
        EXPECT_TRUE(server->bindAndListen());
        client = std::make_unique<TSocket>(host, server->boundPort());
        std::thread connector([this] { EXPECT_TRUE(client->connect()); });
        EXPECT_TRUE(server->accept(
            [this](std::unique_ptr<TSocket> socket, void* data) {
                accepted = std::move(socket);
                return data == this;
            },
            this));
        connector.join();
    }
};

// The address a listening socket is bound to.
void boundIp(TSocket& socket, std::string& address)
{
    apr_sockaddr_t* local = nullptr;
    ASSERT_EQ(apr_socket_addr_get(&local, APR_LOCAL, socket._getSocket()), APR_SUCCESS);
    char* ip = nullptr;
    apr_sockaddr_ip_get(&ip, local);
    address = ip ? ip : "(none)";
}

std::string receiveExactly(TSocket& socket, size_t length)
{
    std::string text;
    char buffer[65536];
    while (text.size() < length) {
        const size_t got = socket.recv(buffer, std::min(sizeof(buffer), length - text.size()));
        if (got == 0)
            break;
        text.append(buffer, got);
    }
    return text;
}
}

TEST(TSocket, LocalhostListensOnLoopbackOnlyAndASecondBindFails)
{
    TSocket first("localhost", 0);
    ASSERT_TRUE(first.bindAndListen());
    std::string ip;
    ASSERT_NO_FATAL_FAILURE(boundIp(first, ip));
    EXPECT_EQ(ip, "127.0.0.1");

    TLogCapture capture("Zorbel.RT.SOCK", log4cxx::Level::getDebug());
    TSocket second("localhost", first.boundPort());
    EXPECT_FALSE(second.bindAndListen());
    EXPECT_TRUE(capture.contains("unable to bind.", "DEBUG"));
}

TEST(TSocket, ExplicitWildcardListensOnEveryInterface)
{
    TSocket any("0.0.0.0", 0);
    ASSERT_TRUE(any.bindAndListen());
    std::string ip;
    ASSERT_NO_FATAL_FAILURE(boundIp(any, ip));
    EXPECT_EQ(ip, "0.0.0.0");
}

TEST(TSocket, AcceptedSocketKnowsPeerAndPortAndLargeSendsArriveWhole)
{
    Connection connection;
    ASSERT_TRUE(connection.accepted);
    EXPECT_EQ(connection.accepted->getHost(), "127.0.0.1");
    EXPECT_EQ(connection.accepted->getPort(), connection.server->getPort());

    // Far more than a socket buffer: send must loop until all is gone.
    std::string data(8 * 1024 * 1024, 'x');
    for (size_t i = 0; i < data.size(); i += 4099)
        data[i] = static_cast<char>('a' + i % 26);
    std::string received;
    std::thread reader([&] { received = receiveExactly(*connection.accepted, data.size()); });
    EXPECT_TRUE(connection.client->send(data.data(), data.size()));
    reader.join();
    EXPECT_TRUE(received == data);
}

// A head and a body sent together arrive as the one joined stream, also when
// the socket takes only part of them at a time (mid-head or mid-body).
TEST(TSocket, HeadAndBodyArriveJoinedInOrder)
{
    auto text = [](size_t size, char first) {
        std::string piece(size, first);
        for (size_t i = 0; i < size; i += 4099)
            piece[i] = static_cast<char>(first + i % 7);
        return piece;
    };
    const struct
    {
        size_t head;
        size_t body;
    } cases[] = {{120, 0}, {120, 5}, {120, 8 * 1024 * 1024}, {4 * 1024 * 1024, 3 * 1024 * 1024}};
    for (const auto& c : cases) {
        Connection connection;
        ASSERT_TRUE(connection.accepted);
        const std::string head = text(c.head, 'A');
        const std::string body = text(c.body, 'a');
        std::string received;
        std::thread reader([&] { received = receiveExactly(*connection.accepted, head.size() + body.size()); });
        EXPECT_TRUE(connection.client->send(head.data(), head.size(), body.data(), body.size())) << c.body;
        reader.join();
        EXPECT_TRUE(received == head + body) << c.head << " " << c.body;
    }
}

TEST(TSocket, ReceiveAfterThePeerClosedAnswersZeroAndClosesTheSocket)
{
    Connection connection;
    TLogCapture capture("Zorbel.RT.SOCK", log4cxx::Level::getDebug());
    connection.client->close();
    char buffer[16];
    EXPECT_EQ(connection.accepted->recv(buffer, sizeof(buffer)), 0u);
    EXPECT_TRUE(capture.contains("unable to receive"));
}

TEST(TSocket, PollWaitsForDataOrTheTimeOut)
{
    Connection connection;
    const apr_time_t before = apr_time_now();
    EXPECT_FALSE(connection.accepted->poll(100000));
    EXPECT_GE(apr_time_now() - before, 90000);
    ASSERT_TRUE(connection.client->send("hi", 2));
    EXPECT_TRUE(connection.accepted->poll(5000000));
}

TEST(TSocket, IsConnectedTellsOpenFromClosedAndLeavesTheSocketBlocking)
{
    Connection connection;
    ASSERT_TRUE(connection.client->send("waiting", 7));
    ASSERT_TRUE(connection.accepted->poll(5000000));
    EXPECT_TRUE(connection.accepted->isConnected());

    // Still blocking: a receive waits for the data sent a moment later.
    std::thread late([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(30));
        connection.client->send("late", 4);
    });
    EXPECT_EQ(receiveExactly(*connection.accepted, 4), "late");
    late.join();

    connection.client->close();
    ASSERT_TRUE(connection.accepted->poll(5000000));
    EXPECT_FALSE(connection.accepted->isConnected());
}

// A peer that sends more than the liveness test may discard is taken for
// gone: the test stops at its budget (bytes or time) and closes the socket,
// instead of reading for as long as the peer keeps sending.
TEST(TSocket, IsConnectedDiscardsNoMoreThanItsBudgetAndThenCloses)
{
    for (const bool byTime : {false, true}) {
        Connection connection;
        const std::string lot(256 * 1024, 'x');
        std::thread sender([&] { connection.client->send(lot.data(), lot.size()); });
        apr_os_sock_t fd = -1;
        ASSERT_EQ(APR_SUCCESS, apr_os_sock_get(&fd, connection.accepted->_getSocket()));
        int waiting = 0;
        ASSERT_TRUE(waitUntil([&] { return ::ioctl(fd, FIONREAD, &waiting) == 0 && waiting >= 32 * 1024; }))
            << waiting;
        TSocket::DrainBudget budget = byTime ? TSocket::DrainBudget{1024 * 1024 * 1024, 0}
                                             : TSocket::DrainBudget{16 * 1024, 10 * 1000 * 1000};
        EXPECT_FALSE(connection.accepted->isConnected(budget)) << byTime;
        EXPECT_EQ(0u, budget.bytes) << byTime;
        EXPECT_EQ(0, budget.time) << byTime;
        // Closed: the sender's remaining bytes fail instead of waiting forever.
        sender.join();
        char buffer[16];
        EXPECT_EQ(0u, connection.accepted->recv(buffer, sizeof(buffer))) << byTime;
    }
    // Within the budget: alive, and what was discarded is taken off it.
    Connection connection;
    ASSERT_TRUE(connection.client->send("0123456789", 10));
    ASSERT_TRUE(connection.accepted->poll(5000000));
    TSocket::DrainBudget budget{100, 10 * 1000 * 1000};
    EXPECT_TRUE(connection.accepted->isConnected(budget));
    EXPECT_EQ(90u, budget.bytes);
    EXPECT_GT(budget.time, 0);
}

// Closing after the peer: it returns as soon as the peer has ended its side
// (also when the peer ended it before), discards what the peer still sends
// within the drain allowance, and gives up when the wait runs out or the
// peer sends beyond the allowance. The peer then reads the end of the stream.
TEST(TSocket, CloseAfterPeerEndsOnThePeersCloseItsWaitOrTooMuchData)
{
    struct Case
    {
        const char* name;
        std::size_t sent;      // bytes the peer sends first
        bool peerEnds;         // the peer ends its sending side
        bool endsFirst;        // ... before the close is started
        int64_t wait;          // microseconds
    };
    const int64_t kLong = 60 * 1000 * 1000;
    const Case cases[] = {
        {"peer ends while waited for", 0, true, false, kLong},
        {"peer had ended already", 0, true, true, kLong},
        {"peer sends a little, then ends", 3000, true, false, kLong},
        {"peer holds on", 0, false, false, 50 * 1000},
        {"peer sends beyond the allowance", 4 * TSocket::DefaultDrainBytes, false, false, kLong},
    };
    for (const Case& c : cases) {
        Connection connection;
        apr_os_sock_t peer = -1;
        ASSERT_EQ(APR_SUCCESS, apr_os_sock_get(&peer, connection.client->_getSocket()));
        if (c.endsFirst) {
            ASSERT_EQ(0, ::shutdown(peer, SHUT_WR));
        }
        auto closing = std::async(std::launch::async, [&] { connection.accepted->closeAfterPeer(c.wait); });
        if (c.sent > 0) {
            const std::string bytes(c.sent, 'x');
            // Beyond the allowance the socket is closed under the sender: a
            // failed send is expected then.
            connection.client->send(bytes.data(), bytes.size());
        }
        if (c.peerEnds && !c.endsFirst) {
            ASSERT_EQ(0, ::shutdown(peer, SHUT_WR));
        }
        ASSERT_EQ(std::future_status::ready, closing.wait_for(std::chrono::seconds(30))) << c.name;
        // The peer sees the end at once: an orderly one, or a reset when
        // its surplus was left unread.
        pollfd end{peer, POLLIN, 0};
        ASSERT_EQ(1, ::poll(&end, 1, 10000)) << c.name;
        char buffer[16];
        const ssize_t got = ::recv(peer, buffer, sizeof(buffer), MSG_DONTWAIT);
        if (c.sent > TSocket::DefaultDrainBytes)
            EXPECT_TRUE(got == 0 || (got < 0 && errno == ECONNRESET)) << c.name;
        else
            EXPECT_EQ(0, got) << c.name;
    }
}

TEST(TSocket, ConnectToAClosedPortFails)
{
    TSocket socket("127.0.0.1", unusedLoopbackPort());
    EXPECT_FALSE(socket.connect());
}

TEST(TSocket, SendFileSendsHeadersFileAndTrailers)
{
    const std::string folder = makeTempFolder();
    const std::string path = folder + "/payload.bin";
    writeFile(path, std::string(100000, 'f'));
    Connection connection;

    char head[] = "HEAD";
    char tail[] = "TAIL";
    iovec headers[] = {{head, 4}};
    iovec trailers[] = {{tail, 4}};
    apr_hdtr_t hdtr{headers, 1, trailers, 1};
    std::string received;
    std::thread reader([&] { received = receiveExactly(*connection.accepted, 100008); });
    EXPECT_TRUE(connection.client->sendFile(path, &hdtr));
    reader.join();
    EXPECT_TRUE(received == "HEAD" + std::string(100000, 'f') + "TAIL");
    EXPECT_FALSE(connection.client->sendFile(folder + "/missing", nullptr));
    removeFolder(folder);
}

// Pieces sent together arrive as their joined stream in order: empty ones
// among them, more of them than one write takes, and pieces the socket
// takes only part of at a time.
TEST(TSocket, PiecesArriveJoinedInOrder)
{
    const std::vector<std::vector<size_t>> cases = {
        {},
        {0, 0},
        {0, 5, 0, 7},
        {120, 8 * 1024 * 1024, 3, 0, 4 * 1024 * 1024},
        std::vector<size_t>(40, 100000),
    };
    for (const std::vector<size_t>& sizes : cases) {
        Connection connection;
        ASSERT_TRUE(connection.accepted);
        std::vector<std::string> pieces;
        std::string joined;
        for (size_t size : sizes) {
            std::string piece(size, static_cast<char>('a' + pieces.size() % 26));
            for (size_t i = 0; i < size; i += 4099)
                piece[i] = static_cast<char>('A' + i % 7);
            joined += piece;
            pieces.push_back(std::move(piece));
        }
        std::vector<std::string_view> views(pieces.begin(), pieces.end());
        std::string received;
        std::thread reader([&] { received = receiveExactly(*connection.accepted, joined.size()); });
        EXPECT_TRUE(connection.client->send(views)) << sizes.size();
        reader.join();
        EXPECT_TRUE(received == joined) << sizes.size() << " pieces";
    }
}

// A peer that resets the connection halfway through an answer makes each way
// of sending fail, and only fail: the default action of SIGPIPE would end
// this test's process.
TEST(TSocket, EveryWayOfSendingFailsQuietlyOnceThePeerHasGone)
{
    const std::string folder = makeTempFolder();
    const std::string path = folder + "/payload.bin";
    const std::string payload(1 << 20, 'p');
    writeFile(path, payload);
    const std::vector<std::pair<const char*, std::function<bool(TSocket&)>>> ways{
        {"send", [&](TSocket& socket) { return socket.send(payload.data(), payload.size()); }},
        {"head and body",
         [&](TSocket& socket) { return socket.send("HEAD", 4, payload.data(), payload.size()); }},
        {"pieces",
         [&](TSocket& socket) {
             return socket.send({std::string_view("HEAD"), std::string_view(payload), std::string_view(payload)});
         }},
        {"file", [&](TSocket& socket) { return socket.sendFile(path, nullptr); }},
    };
    for (const auto& [name, sendOnce] : ways) {
        SCOPED_TRACE(name);
        Connection connection;
        const int peer = connection.client->descriptor();
        ASSERT_GE(peer, 0);
        const linger reset{1, 0};
        ASSERT_EQ(::setsockopt(peer, SOL_SOCKET, SO_LINGER, &reset, sizeof reset), 0);
        connection.client.reset();
        bool failed = false;
        for (int attempt = 0; attempt < 20 && !failed; ++attempt)
            failed = !sendOnce(*connection.accepted);
        EXPECT_TRUE(failed);
    }
    removeFolder(folder);
}
