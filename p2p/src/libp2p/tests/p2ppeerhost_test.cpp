// One library instance per process (p2ppeerhost) on loopback, at a tenth of
// the time, with certificates issued by the test's key.
#include "p2ppeerhostfixture.h"
#include "twaituntil.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <memory>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {
const std::string kA(32, 'a');
const std::string kB(32, 'b');
const std::string kC(32, 'c');
// No test starts a host under this id or teaches one its address, so a message to it can only run
// into its deadline.
const std::string kSilent(32, 'd');
}

TEST_F(PeerHostTest, AMessageToAPeerIdReachesEachReceiverOfItsServiceAtThatPeer)
{
    auto a = host(kA, "ua");
    auto b = host(kB, "ub");
    const int port = receiver(*b);
    receive(*b, "Svc");
    receive(*b, "Other");
    // A gets B's port and user from this line; waiting for "learned" keeps the send below from
    // running ahead of it.
    teach(*a, kB, port, "ub");
    a->send("sendpeer " + kB + " Svc hello there");
    // The number after "got" tells B's receivers apart in the order they were registered: 0 and 1
    // listen to Svc, 2 to Other.
    for (const char* index : {"got 0 ", "got 1 "}) {
        const std::string line = b->waitFor(index);
        const std::string from = std::string(index) + "Svc " + kA + " ";
        EXPECT_EQ(line.substr(0, from.size()), from);
        EXPECT_NE(line.find(" " + kB + " "), std::string::npos) << line;
        // The tail is 12 characters with its leading space, so the text must arrive whole, inner
        // space included.
        EXPECT_EQ(line.substr(line.size() - 12), " hello there") << line;
    }
    EXPECT_EQ(b->count("got 2 "), 0);
}

TEST_F(PeerHostTest, AMessageToAUserReachesEachOfItsPeersAddressedByPeerId)
{
    auto a = host(kA, "ua");
    auto b = host(kB, "shared");
    auto c = host(kC, "shared");
    const int portB = listen(*b);
    const int portC = listen(*c);
    receive(*b, "Svc");
    receive(*c, "Svc");
    teach(*a, kB, portB, "shared");
    // C is taught under two users, B under one: "shared" leads to both peers, "other" to C alone.
    teach(*a, kC, portC, "shared other");
    a->send("senduser shared Svc both");
    for (const auto& peer : {std::make_pair(b.get(), kB), std::make_pair(c.get(), kC)}) {
        const std::string line = peer.first->waitFor("got 0 ");
        EXPECT_NE(line.find(" " + peer.second + " shared both"), std::string::npos) << line;
    }
    a->send("senduser other Svc one");
    EXPECT_NE(c->waitFor("got 0 ").find(" " + kC + " other one"), std::string::npos);
    // Sent after the message to "other", so that B has had its chance to print a stray copy before
    // the lines are counted.
    a->send("sendpeer " + kB + " Svc marker");
    EXPECT_FALSE(b->waitFor("got 0 ").empty());
    // The two are "both" and "marker"; a copy of "one" would make three.
    EXPECT_EQ(b->count("got 0 "), 2) << "only the user's own peers get its messages";
}

TEST_F(PeerHostTest, AMessageForAnUnknownUserIsRetriedUntilItsHoldUntilTime)
{
    auto a = host(kA, "ua");
    auto b = host(kB, "ub");
    const int port = receiver(*b);
    a->send("senduser later Svc short 20");
    a->send("senduser later Svc long");
    // No peer of "later" is known yet, so both messages stay queued.
    EXPECT_EQ(ask(*a, "queued", "queued "), "queued 2");
    // Past its hold-until time (2 s here) the short one is gone, the other waits on.
    EXPECT_TRUE(askUntil(*a, "queued", "queued 1"));
    // Taught only once the short message has gone; the user comes from this line, although B
    // itself runs as "ub".
    teach(*a, kB, port, "later");
    const std::string line = b->waitFor("got 0 ");
    EXPECT_NE(line.find(" later long"), std::string::npos) << line;
    EXPECT_TRUE(askUntil(*a, "queued", "queued 0"));
    a->send("sendpeer " + kB + " Svc marker");
    EXPECT_NE(b->waitFor("got 0 ").find(" marker"), std::string::npos);
    EXPECT_EQ(b->count("got 0 "), 2) << "the dropped message never came";
}

TEST_F(PeerHostTest, AMessageWhoseSourceNamesAnotherPeerIsNotDelivered)
{
    auto a = host(kA, "ua");
    auto b = host(kB, "ub");
    const int port = receiver(*b);
    teach(*a, kB, port, "ub");
    a->send("sendas " + kC + " " + kB + " Svc forged");
    a->send("sendpeer " + kB + " Svc honest");
    EXPECT_NE(b->waitFor("got 0 ").find(" honest"), std::string::npos);
    // The error names A, whose connection carried the message, and not C, the source it claimed.
    EXPECT_TRUE(waitUntil([&] { return b->errorCount("over the connection of PID:" + kA) == 1; }));
    EXPECT_EQ(b->count("got 0 "), 1);
}

TEST_F(PeerHostTest, ReceiptsEndInOneDeliveryOrOneDropAndAreNotAnswered)
{
    auto a = host(kA, "ua");
    auto b = host(kB, "ub");
    const int port = receiver(*b);
    // Receipts arrive at this service. As B's second receiver it prints "got 1 ", which would show
    // a receipt sent back for one of B's own.
    receive(*b, "MsgRptSvc");
    teach(*a, kB, port, "ub");
    // Deadlines leave a loaded machine room to connect and deliver.
    a->send("sendreceipt " + kB + " Svc first 20");
    EXPECT_EQ(a->waitFor("tracking "), "tracking 2");
    EXPECT_EQ(a->waitFor("delivered "), "delivered 2");
    a->send("sendreceipt " + kB + " Svc second 20");
    EXPECT_EQ(a->waitFor("tracking "), "tracking 3");
    EXPECT_EQ(a->waitFor("delivered "), "delivered 3");
    // Its deadline lies after the others': once it is dropped, theirs have passed too.
    a->send("sendreceipt " + kSilent + " Svc unheard 21");
    EXPECT_EQ(a->waitFor("tracking "), "tracking 4");
    EXPECT_EQ(a->waitFor("dropped "), "dropped 4");
    // Counted after the last deadline: a late drop of 2 or 3, or a second delivery, would show
    // here.
    EXPECT_EQ(a->count("delivered "), 2);
    EXPECT_EQ(a->count("dropped "), 1);
    EXPECT_EQ(b->count("got 0 "), 2);
    EXPECT_EQ(b->count("got 1 "), 0) << "A answered a receipt with a receipt";

    // Puts the counter one below the largest signed 32-bit number: the next receipt takes
    // 2147483647, and the one after starts again at 1, not at 0 or a negative number.
    a->send("lastreceipt 2147483646");
    a->send("sendreceipt " + kB + " Svc high 20");
    EXPECT_EQ(a->waitFor("tracking "), "tracking 2147483647");
    a->send("sendreceipt " + kB + " Svc wrapped 20");
    EXPECT_EQ(a->waitFor("tracking "), "tracking 1");
    // Receipts of two messages sent together may be routed side by side: either order.
    EXPECT_EQ(a->waitFor("delivered 2147483647"), "delivered 2147483647");
    EXPECT_EQ(a->waitFor("delivered 1"), "delivered 1");
}

TEST_F(PeerHostTest, AnAcceptedSocketThatNeverCompletesItsHandshakeLeavesThePendingList)
{
    auto b = host(kB, "ub");
    const int port = listen(*b);
    const int silent = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // The kernel completes the connect before the host accepts it, so the pending count is polled
    // below and not read once.
    ASSERT_EQ(::connect(silent, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    EXPECT_TRUE(askUntil(*b, "pending", "pending 1"));
    // 30 s after its last activity (3 s here), and a re-check period at most later.
    EXPECT_TRUE(askUntil(*b, "pending", "pending 0"));
    ::close(silent);
}
