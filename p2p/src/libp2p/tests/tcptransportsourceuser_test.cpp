// Two library instances in this process: a message naming a source user
// reaches receivers only when the receiver's rendezvous service stores a
// location of that user at the sending peer.
#include "base/ttimings.h"
#include "core/p2pmessage.h"
#include "p2plibraryhost.h"
#include "tlogcapture.h"
#include "transport/tcptransport.h"
#include "twaituntil.h"

#include <gtest/gtest.h>

#include <atomic>
#include <sstream>

namespace {
const std::string kA(32, 'a');
const std::string kB(32, 'b');
const std::string kC(32, 'c');

struct Receiver : P2PTransportCallbackInterface
{
    void OnIncomingMessage(std::shared_ptr<P2PMessage>) override { ++got; }
    std::atomic<int> got{0};
};

struct Tracker : MessageTrackerCallbackInterface
{
    void OnMessageDelivered(UniqueMessageId) override { ++delivered; }
    void OnMessageDropped(UniqueMessageId) override { ++dropped; }
    std::atomic<int> delivered{0};
    std::atomic<int> dropped{0};
};

class SourceUserTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        _oldScale = TTimings::scale();
        TTimings::setScale(0.1);
    }
    void TearDown() override { TTimings::setScale(_oldScale); }
    double _oldScale = 1;
};
}

TEST_F(SourceUserTest, AMessageFromAUserNotPlacedAtItsPeerIsDroppedWithoutReceiptAndThePeerLookedUp)
{
    TLogCapture rdvLog("Zorbel.P2P.ServiceLayer.P2PRdv");
    P2PLibraryHost a{P2PPeerId(kA), P2PUserId("ua")};
    P2PLibraryHost b{P2PPeerId(kB), P2PUserId("ub")};
    auto receiver = std::make_shared<Receiver>();
    b.GetTransport()->Add("Svc", receiver);
    auto teach = [](P2PLibraryHost& host, const std::string& ad) {
        std::istringstream words(ad);
        return host.Run("ad", words);
    };
    ASSERT_TRUE(teach(a, kB + " " + std::to_string(b.Listen(0)) + " ub"));
    auto tracker = std::make_shared<Tracker>();
    // A drop is awaited at the deadline; a delivery gets room for a loaded machine.
    auto send = [&](int32_t deadlineSeconds) {
        auto message = std::make_shared<P2PMessage>(false);
        message->Source().SetUserId(P2PUserId("ua"));
        message->Destination().SetPeerId(P2PPeerId(kB));
        message->SetServiceId(P2PServiceId("Svc"));
        a.GetTransport()->SendWithReceipt(message, tracker, deadlineSeconds);
    };
    send(1);
    ASSERT_TRUE(waitUntil([&] { return tracker->dropped == 1; }));
    EXPECT_EQ(receiver->got, 0);
    EXPECT_TRUE(waitUntil([&] { return rdvLog.contains("Scheduled external discovery for  " + kA); }))
        << "the sender's peer looked up";

    // The user located at another peer is still not at this one.
    ASSERT_TRUE(teach(b, kC + " 1 ua"));
    send(1);
    ASSERT_TRUE(waitUntil([&] { return tracker->dropped == 2; }));
    EXPECT_EQ(receiver->got, 0);

    ASSERT_TRUE(teach(b, kA + " 1 ua"));
    send(20);
    EXPECT_TRUE(waitUntil([&] { return tracker->delivered == 1; }));
    // The receipt leaves before the receivers are handed the message.
    EXPECT_TRUE(waitUntil([&] { return receiver->got == 1; }));
}
