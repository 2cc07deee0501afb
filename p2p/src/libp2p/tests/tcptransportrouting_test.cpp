// Two library instances in this process: received messages are routed by
// tasks that each take what waits, and a receiver that keeps its worker
// holds up no other message.
#include "base/ttimings.h"
#include "core/p2pmessage.h"
#include "p2plibraryhost.h"
#include "transport/tcptransport.h"
#include "twaituntil.h"

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <sstream>

namespace {
const std::string kA(32, 'a');
const std::string kB(32, 'b');

struct Counter : P2PTransportCallbackInterface
{
    void OnIncomingMessage(std::shared_ptr<P2PMessage>) override { ++got; }
    std::atomic<int> got{0};
};

// Keeps the worker that calls it until released.
struct Holder : P2PTransportCallbackInterface
{
    void OnIncomingMessage(std::shared_ptr<P2PMessage>) override
    {
        std::unique_lock<std::mutex> lock(mutex);
        ++entered;
        condition.notify_all();
        condition.wait_for(lock, std::chrono::seconds(30), [this] { return released; });
    }
    void release()
    {
        std::lock_guard<std::mutex> guard(mutex);
        released = true;
        condition.notify_all();
    }
    std::mutex mutex;
    std::condition_variable condition;
    std::atomic<int> entered{0};
    bool released = false;
};

class RoutingTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        _oldScale = TTimings::scale();
        // Short periods, but a message outlives the longest wait for it even
        // when a loaded machine routes the burst slowly.
        TTimings::setScale(0.3);
        std::istringstream words(kB + " " + std::to_string(b.Listen(0)) + " ub");
        ASSERT_TRUE(a.Run("ad", words));
    }
    void TearDown() override { TTimings::setScale(_oldScale); }
    void send(const std::string& service)
    {
        auto message = std::make_shared<P2PMessage>(false);
        message->Destination().SetPeerId(P2PPeerId(kB));
        message->SetServiceId(P2PServiceId(service));
        a.GetTransport()->Send(message);
    }
    double _oldScale = 1;
    P2PLibraryHost a{P2PPeerId(kA), P2PUserId("ua")};
    P2PLibraryHost b{P2PPeerId(kB), P2PUserId("ub")};
};
}

TEST_F(RoutingTest, EveryMessageOfABurstReachesItsReceiver)
{
    auto counter = std::make_shared<Counter>();
    b.GetTransport()->Add("Count", counter);
    const int kMessages = 2000;
    for (int i = 0; i < kMessages; ++i)
        send("Count");
    EXPECT_TRUE(waitUntil([&] { return counter->got == kMessages; }, std::chrono::seconds(60))) << counter->got;
}

TEST_F(RoutingTest, AReceiverThatKeepsItsWorkerHoldsUpNoOtherMessage)
{
    auto holder = std::make_shared<Holder>();
    auto counter = std::make_shared<Counter>();
    b.GetTransport()->Add("Hold", holder);
    b.GetTransport()->Add("Count", counter);
    // Those sent with it wait in the queue as the held one is taken, those
    // sent later come while it is held.
    send("Hold");
    for (int i = 0; i < 50; ++i)
        send("Count");
    ASSERT_TRUE(waitUntil([&] { return holder->entered == 1; }));
    EXPECT_TRUE(waitUntil([&] { return counter->got == 50; })) << counter->got;
    for (int i = 0; i < 50; ++i)
        send("Count");
    EXPECT_TRUE(waitUntil([&] { return counter->got == 100; })) << counter->got;
    holder->release();
}
