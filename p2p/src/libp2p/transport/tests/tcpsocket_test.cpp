#include "tcpsockettestsupport.h"
#include "tlogcapture.h"
#include "twaituntil.h"

#include <future>

namespace {
const char* const kSocketLogger = "Zorbel.P2P.NetworkLayer.Socket";

// A loopback port on which nothing listens.
uint16_t closedPort()
{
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
}

TEST_F(TCPSocketTest, AConnectedPairExchangesMessagesBothWays)
{
    auto listenerEvents = std::make_shared<SocketRecorder>();
    auto listener = TCPSocket::Create(pool, pollset, 0, "127.0.0.1");
    listener->Add(listenerEvents);
    ASSERT_TRUE(listener->BindAndListen(50));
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
    TTimings::setScale(1);
    TLogCapture log(kSocketLogger);
    auto socket = TCPSocket::Create(pool, pollset, "127.0.0.1", closedPort());
    auto recorder = std::make_shared<SocketRecorder>();
    socket->Add(recorder);
    auto connected = std::async(std::launch::async, [&] { return socket->Connect(); });
    ASSERT_TRUE(waitUntil([&] { return connected.wait_for(std::chrono::seconds(0)) == std::future_status::ready; },
                          std::chrono::seconds(5)));
    EXPECT_FALSE(connected.get());
    EXPECT_TRUE(log.contains("Unable to establish connection", "DEBUG"));
    EXPECT_EQ(recorder->events(), (std::vector<std::string>{"close"}));
    EXPECT_FALSE(socket->IsActive());
    EXPECT_FALSE(socket->IsConnected());
}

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
    RawPair pair(4096, 4096);
    std::shared_ptr<SocketRecorder> recorder;
    auto sender = wrap(pair.client, pair.clientPool, recorder, false);
    sender->SendMessage(rawMessage("first " + std::string(8 * 1024 * 1024, 'x')));
    ASSERT_TRUE(waitUntil([&] { return log.contains("When writing data got temporarily busy response"); }));
    for (const char* text : {"second", "third", "fourth"})
        sender->SendMessage(rawMessage(text));
    sender->DestroySocket();
    const std::vector<std::string> events = recorder->events();
    ASSERT_EQ(events.size(), 5u);
    EXPECT_EQ(events[0], "failed second");
    EXPECT_EQ(events[1], "failed third");
    EXPECT_EQ(events[2], "failed fourth");
    EXPECT_EQ(events[3].substr(0, 13), "failed first ") << "the half-written one last";
    EXPECT_EQ(events[4], "close");
    sender->SendMessage(rawMessage("too late"));
    EXPECT_EQ(recorder->events().size(), 5u) << "a closed socket has no observers left";
}

TEST_F(TCPSocketTest, ANewListenerTakesThePortOfOneJustClosed)
{
    auto listenerEvents = std::make_shared<SocketRecorder>();
    auto listener = TCPSocket::Create(pool, pollset, 0, "127.0.0.1");
    listener->Add(listenerEvents);
    ASSERT_TRUE(listener->BindAndListen(50));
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
    EXPECT_TRUE(waitUntil([&] {
        again = TCPSocket::Create(pool, pollset, port, "127.0.0.1");
        return again->BindAndListen(50);
    }));
    EXPECT_EQ(again->GetLocalPort(), port);
    auto taken = TCPSocket::Create(pool, pollset, port, "127.0.0.1");
    EXPECT_FALSE(taken->BindAndListen(50)) << "a port in use stays taken";
    EXPECT_TRUE(taken->IsActive());
}
