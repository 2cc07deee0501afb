/*
 * Checks how sent messages are tracked until a receipt arrives or their deadline passes.
 * TrackMessage hands out an id, a received message of the receipt service carrying that id ends
 * the tracking, and a tracker object counts the outcome as delivered or dropped. The manager works
 * through tasks in the access point's thread pool, so outcomes are waited for instead of read
 * right after the call. Ids depend on those given out before, and each fixture test starts with a
 * manager of its own.
 */
#include "base/threadpool.h"
#include "core/p2paccesspoint.h"
#include "core/p2pmessage.h"
#include "transport/p2pmessagedeliverymanager.h"
#include "twaituntil.h"

#include <gtest/gtest.h>

#include <atomic>

namespace {
const char* const kSender = "ssssssssssssssssssssssssssssssss";

struct CountingTracker : MessageTrackerCallbackInterface
{
    void OnMessageDelivered(UniqueMessageId) override { ++delivered; }
    void OnMessageDropped(UniqueMessageId) override { ++dropped; }
    // Atomic because a test polls the counts while a pool thread may be raising them.
    std::atomic<int> delivered{0};
    std::atomic<int> dropped{0};
};

std::shared_ptr<P2PMessage> received(const std::string& service, int32_t receiptId)
{
    auto message = std::make_shared<P2PMessage>(true);
    message->Source().SetPeerId(P2PPeerId(kSender));
    message->Destination().SetPeerId(P2PPeerId(std::string(32, 'o')));
    message->SetServiceId(P2PServiceId(service));
    message->SetReceiptId(receiptId);
    return message;
}

class DeliveryManagerTest : public ::testing::Test
{
protected:
    void SetUp() override { manager->Start(); }
    void TearDown() override
    {
        // The manager stops before the pool whose tasks it uses, so it does not go on working with
        // a stopped pool.
        manager->Stop();
        accessPoint->GetThreadPool()->Stop();
    }
    std::shared_ptr<P2PAccessPoint> accessPoint = std::make_shared<P2PAccessPoint>();
    std::shared_ptr<P2PMessageDeliveryManager> manager = P2PMessageDeliveryManager::Create(accessPoint);
};
}

TEST(P2PMessageDeliveryManager, OnlyATrackedMessageThatIsNotItselfAReceiptGetsOne)
{
    struct Case { const char* service; int32_t id; bool made; };
    // Id 0 means the sender tracks nothing. The third case has an id but is itself a receipt;
    // answering it would set off receipts for receipts without end.
    const Case cases[] = {{"UserPipe", 0, false}, {"UserPipe", 17, true}, {"MsgRptSvc", 17, false}};
    for (const Case& c : cases) {
        std::shared_ptr<P2PMessage> receipt;
        EXPECT_EQ(P2PMessageDeliveryManager::CreateReceiptMessage(*received(c.service, c.id), receipt), c.made)
            << c.service << " " << c.id;
        if (!c.made)
            continue;
        // The receipt goes back to the peer the message came from and carries the same id, 17, by
        // which the sender finds its entry.
        EXPECT_EQ(receipt->Destination().GetPeerId(), P2PPeerId(kSender));
        EXPECT_TRUE(receipt->Destination().GetUserId().IsUnknownId());
        EXPECT_EQ(receipt->GetServiceId(), P2PServiceId("MsgRptSvc"));
        EXPECT_EQ(receipt->GetReceiptId(), 17);
        std::list<std::shared_ptr<P2PMessageElement>> elements;
        EXPECT_FALSE(receipt->GetElements(elements));
    }
}

TEST_F(DeliveryManagerTest, IdsRunFromTwoAndWrapToOne)
{
    auto tracker = std::make_shared<CountingTracker>();
    const int64_t later = apr_time_now() + 3600 * APR_USEC_PER_SEC;
    EXPECT_EQ(manager->TrackMessage(later, tracker), 2);
    EXPECT_EQ(manager->TrackMessage(later, tracker), 3);
    EXPECT_EQ(manager->TrackMessage(later, tracker), 4);
    // Moves the counter to one below the 32-bit maximum: the next id is 2147483647, the one after
    // wraps to 1, not 0, which stands for untracked. Then 2, 3 and 4 are still in use from above,
    // so 5 follows.
    manager->SetLastReceiptId(2147483646);
    EXPECT_EQ(manager->TrackMessage(later, tracker), 2147483647);
    EXPECT_EQ(manager->TrackMessage(later, tracker), 1);
    EXPECT_EQ(manager->TrackMessage(later, tracker), 5) << "ids still tracked are skipped";
}

TEST_F(DeliveryManagerTest, TrackedMessagesKeepOneTaskPendingAndAReceiptEndsItsOwnOnce)
{
    std::shared_ptr<ThreadPool> pool = accessPoint->GetThreadPool();
    // Lengths are compared with this one, as the pool may already hold tasks that are not about
    // tracking.
    const size_t before = pool->queueLength();
    auto tracker = std::make_shared<CountingTracker>();
    const int64_t later = apr_time_now() + 3600 * APR_USEC_PER_SEC;
    const UniqueMessageId first = manager->TrackMessage(later, tracker);
    for (int i = 0; i < 4; ++i)
        manager->TrackMessage(later, tracker);
    // Five messages tracked, yet one task more than before: the task is shared, not queued per
    // message.
    EXPECT_EQ(pool->queueLength(), before + 1);
    manager->OnIncomingMessage(received("MsgRptSvc", first));
    manager->OnIncomingMessage(received("MsgRptSvc", first));
    // Both conditions are waited for together, since the count can rise before the task is back in
    // the queue.
    ASSERT_TRUE(waitUntil([&] { return tracker->delivered == 1 && pool->queueLength() == before + 1; }));
    EXPECT_EQ(tracker->dropped, 0);
    EXPECT_EQ(pool->queueLength(), before + 1);
}

TEST_F(DeliveryManagerTest, AMessagePastItsDeadlineIsDroppedOnce)
{
    auto tracker = std::make_shared<CountingTracker>();
    // The deadline is a microsecond in the past, so the first run of the task finds it expired.
    const UniqueMessageId id = manager->TrackMessage(apr_time_now() - 1, tracker);
    manager->OnIncomingMessage(received("MsgRptSvc", 999));  // an unknown receipt runs the task at once
    ASSERT_TRUE(waitUntil([&] { return tracker->dropped == 1; }));
    // Tracked an hour ahead, this one can end only by its receipt, which makes it the marker that
    // the late receipt before it was handled.
    const UniqueMessageId kept = manager->TrackMessage(apr_time_now() + 3600 * APR_USEC_PER_SEC, tracker);
    manager->OnIncomingMessage(received("MsgRptSvc", id));
    manager->OnIncomingMessage(received("MsgRptSvc", kept));
    // Receipts are taken in order: once the second counts, the first was seen.
    ASSERT_TRUE(waitUntil([&] { return tracker->delivered == 1; }));
    EXPECT_EQ(tracker->dropped, 1) << "a receipt after the drop changes nothing";
}
