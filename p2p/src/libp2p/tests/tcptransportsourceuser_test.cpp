// Two library instances in this process, without a central service: a
// message naming a source user reaches receivers, with its receipt, only
// once the receiver's rendezvous service stores a location of that user at
// the sending peer; until then it is held, within its bounds, and dropped
// with a log line when its wait ends.
#include "base/ttimings.h"
#include "core/p2pmessage.h"
#include "p2plibraryhost.h"
#include "tlogcapture.h"
#include "transport/p2pheldmessages.h"
#include "transport/tcptransport.h"
#include "twaituntil.h"

#include <gtest/gtest.h>

#include <atomic>
#include <sstream>

namespace {
const std::string kA(32, 'a');
const std::string kB(32, 'b');
const std::string kC(32, 'c');
const std::string kDropped = "Received message from UID:ua not known at PID:" + kA + ", dropped";
const std::string kHoldingSvc = "Holding message from UID:ua at PID:" + kA + " to SID:Svc ";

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

size_t count(const TLogCapture& log, const std::string& text)
{
    size_t found = 0;
    for (const std::string& line : log.texts())
        found += line.find(text) != std::string::npos;
    return found;
}

// A sends to B as user ua; B learns only what the test teaches it.
class SourceUserTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        _oldScale = TTimings::scale();
        TTimings::setScale(0.1);
        a = std::make_unique<P2PLibraryHost>(P2PPeerId(kA), P2PUserId("ua"));
        b = std::make_unique<P2PLibraryHost>(P2PPeerId(kB), P2PUserId("ub"));
        b->GetTransport()->Add("Svc", receiver);
        ASSERT_TRUE(teach(*a, kB + " " + std::to_string(b->Listen(0)) + " ub"));
    }
    void TearDown() override
    {
        a.reset();
        b.reset();
        TTimings::setScale(_oldScale);
    }
    static bool teach(P2PLibraryHost& host, const std::string& ad)
    {
        std::istringstream words(ad);
        return host.Run("ad", words);
    }
    // Tracked for deadlineSeconds (scaled).
    void send(int32_t deadlineSeconds)
    {
        auto message = std::make_shared<P2PMessage>(false);
        message->Source().SetUserId(P2PUserId("ua"));
        message->Destination().SetPeerId(P2PPeerId(kB));
        message->SetServiceId(P2PServiceId("Svc"));
        a->GetTransport()->SendWithReceipt(message, tracker, deadlineSeconds);
    }
    size_t held() { return b->GetTransport()->GetHeldCount(); }

    double _oldScale = 1;
    // The capture lives longer than the hosts that log to it.
    TLogCapture heldLog{"Zorbel.P2P.NetworkLayer.P2PHeldMessages"};
    std::unique_ptr<P2PLibraryHost> a;
    std::unique_ptr<P2PLibraryHost> b;
    std::shared_ptr<Receiver> receiver = std::make_shared<Receiver>();
    std::shared_ptr<Tracker> tracker = std::make_shared<Tracker>();
};
}

TEST_F(SourceUserTest, AMessageOfAUserNotPlacedAtItsPeerIsHeldWithoutReceiptAndDroppedWithALogLineAfterItsWait)
{
    TLogCapture rdvLog("Zorbel.P2P.ServiceLayer.P2PRdv");
    // Placed nowhere; then placed at another peer, which is not the sender.
    for (const std::string& elsewhere : {std::string(), kC + " 1 ua"}) {
        SCOPED_TRACE(elsewhere);
        if (!elsewhere.empty()) {
            ASSERT_TRUE(teach(*b, elsewhere));
        }
        const size_t holding = count(heldLog, kHoldingSvc);
        const size_t dropped = count(heldLog, kDropped);
        send(60);
        ASSERT_TRUE(waitUntil([&] { return count(heldLog, kHoldingSvc) == holding + 1; }));
        // With the rendezvous message sent ahead of it, when there was one.
        ASSERT_TRUE(waitUntil([&] { return held() == 0 && count(heldLog, kDropped) > dropped; }))
            << "dropped at the end of its wait: " << heldLog.all();
        EXPECT_EQ(receiver->got, 0);
        EXPECT_EQ(tracker->delivered, 0) << "no receipt";
    }
    EXPECT_TRUE(rdvLog.contains("Asking the service at once for PID:" + kA)) << "the sender's peer looked up";
}

TEST_F(SourceUserTest, HeldMessagesGoOnWithTheirReceiptsOnceAnAdvertisementPlacesTheirUserAtTheSender)
{
    // Waits long enough to outlast a slow machine's sends.
    TTimings::setScale(1);
    send(60);
    send(60);
    ASSERT_TRUE(waitUntil([&] { return count(heldLog, kHoldingSvc) == 2; }));
    EXPECT_EQ(receiver->got, 0);

    ASSERT_TRUE(teach(*b, kA + " 1 ua"));
    EXPECT_TRUE(waitUntil([&] { return tracker->delivered == 2; }));
    EXPECT_TRUE(waitUntil([&] { return receiver->got == 2; }));
    EXPECT_EQ(held(), 0u);
    // From now on it passes at once.
    send(60);
    EXPECT_TRUE(waitUntil([&] { return receiver->got == 3; }));
    EXPECT_EQ(count(heldLog, kHoldingSvc), 2u);
    EXPECT_EQ(count(heldLog, kDropped), 0u);
}

TEST_F(SourceUserTest, APeerGetsNoMoreThanItsShareOfTheHeldMessagesTheRestAreDroppedAtOnce)
{
    // Waits long enough to outlast a slow machine's sends.
    TTimings::setScale(1);
    const size_t extra = 3;
    for (size_t i = 0; i < P2PHeldMessages::kMaxMessagesPerPeer + extra; ++i)
        send(60);
    // Whatever came first took the room, rendezvous messages sent ahead among them.
    ASSERT_TRUE(waitUntil([&] { return count(heldLog, kDropped) >= extra; })) << heldLog.all();
    EXPECT_EQ(held(), P2PHeldMessages::kMaxMessagesPerPeer);
    EXPECT_EQ(receiver->got, 0);
}
