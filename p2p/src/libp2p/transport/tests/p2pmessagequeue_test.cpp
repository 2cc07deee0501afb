/*
 * Exercises the time-ordered message queue and the variant that takes in received messages.
 * Messages go in with an expiration time and come out earliest first; those already past it are
 * marked dropped and never handed out. The peer id doubles as a label, so the order of popping can
 * be read as text. The incoming variant sets the expiration itself when a message arrives through
 * the connection callback, logs each drop and refuses messages lacking a peer id. Its tests run
 * with shortened timings, restored afterwards.
 */
#include "base/ttimings.h"
#include "core/p2pmessage.h"
#include "tlogcapture.h"
#include "transport/p2pincomingmessagequeue.h"
#include "transport/p2pmessagequeue.h"

#include <gtest/gtest.h>

namespace {
const apr_time_t kSecond = APR_USEC_PER_SEC;

std::shared_ptr<P2PMessage> message(const std::string& peer, bool incoming = false)
{
    auto m = std::make_shared<P2PMessage>(incoming);
    // The source differs from the destination, so a test that reads one cannot pass by way of the
    // other.
    m->Source().SetPeerId(P2PPeerId("from-" + peer));
    m->Destination().SetPeerId(P2PPeerId(peer));
    return m;
}

std::string peerOf(const std::shared_ptr<P2PMessage>& m)
{
    return m ? m->Destination().GetPeerId().ToString() : "<none>";
}

struct CountingObserver : MessageQueueCallbackInterface
{
    explicit CountingObserver(P2PMessageQueue& queue) : queue(queue) {}
    // Asks the queue for its size from within the notification, which would hang if Push still
    // held a non-recursive lock that Size needs.
    void OnMessageQueued() override { sizes.push_back(queue.Size()); }
    // A plain reference, so the queue has to outlive the observer's use of it.
    P2PMessageQueue& queue;
    std::vector<size_t> sizes;
};

TEST(P2PMessageQueue, HandsOutTheEarliestTimeFirst)
{
    P2PMessageQueue queue;
    const apr_time_t now = apr_time_now();
    for (int seconds : {30, 10, 20})
        queue.Push(message(std::to_string(seconds)), now + seconds * kSecond);

    std::shared_ptr<P2PMessage> front;
    ASSERT_TRUE(queue.Front(front));
    EXPECT_EQ(peerOf(front), "10");
    std::string order;
    std::shared_ptr<P2PMessage> out;
    // Pop returns the message's time and 0 once nothing is left, which ends the loop. The time
    // less now, divided by a second, gives back the number pushed: "10@10".
    while (apr_time_t time = queue.Pop(out))
        order += peerOf(out) + "@" + std::to_string((time - now) / kSecond) + " ";
    EXPECT_EQ(order, "10@10 20@20 30@30 ");
    EXPECT_FALSE(queue.Front(front));
}

// Pop's second answer is what Size would answer after it: the routing task
// asks for another task by it.
TEST(P2PMessageQueue, APopTellsWhetherMoreWaitAndHandsOutInTimeOrder)
{
    struct Case { const char* name; std::vector<int> seconds; std::string order; };
    const Case cases[] = {
        {"one", {5}, "5"},
        {"three", {30, 10, 20}, "10 20 30"},
        {"expired ones go first", {-1, 10, -2}, "10"},
        {"only expired", {-1, -2}, ""},
        {"scrambled", {17, 3, 29, 11, 5, 23, 2, 31, 13, 7, 19, 37, 1, 41, 43}, "1 2 3 5 7 11 13 17 19 23 29 31 37 41 43"},
    };
    for (const Case& c : cases) {
        P2PMessageQueue queue;
        const apr_time_t now = apr_time_now();
        for (int seconds : c.seconds)
            queue.Push(message(std::to_string(seconds)), now + seconds * kSecond);
        std::string order;
        std::shared_ptr<P2PMessage> out;
        // Starts as true so that the last Pop, which finds nothing, has to set it to false itself
        // for the check after the loop.
        bool more = true;
        while (queue.Pop(out, more) != 0) {
            order += (order.empty() ? "" : " ") + peerOf(out);
            EXPECT_EQ(more, queue.Size() > 0) << c.name << " after " << peerOf(out);
        }
        EXPECT_FALSE(more) << c.name;
        EXPECT_EQ(order, c.order) << c.name;
    }
}

TEST(P2PMessageQueue, ExpiredMessagesAreDroppedAndMarked)
{
    P2PMessageQueue queue;
    const apr_time_t now = apr_time_now();
    auto old = message("old");
    auto older = message("older");
    auto due = message("due");
    queue.Push(old, now - kSecond);
    queue.Push(older, now - 2 * kSecond);
    queue.Push(due, now + 60 * kSecond);

    // Nothing was popped, yet by the time Size answers the two past messages are gone and marked;
    // only the one due in a minute counts.
    EXPECT_EQ(queue.Size(), 1u);
    EXPECT_EQ(old->GetStatus(), P2PMessageStatus::Dropped);
    EXPECT_EQ(older->GetStatus(), P2PMessageStatus::Dropped);
    EXPECT_EQ(due->GetStatus(), P2PMessageStatus::Outgoing);

    auto lone = message("lone");
    P2PMessageQueue single;
    single.Push(lone, now - kSecond);
    // Filled beforehand to show that a Pop with nothing to hand out leaves the caller's pointer as
    // it was.
    std::shared_ptr<P2PMessage> out = due;
    EXPECT_EQ(single.Pop(out), 0);
    EXPECT_EQ(out, due);
    EXPECT_EQ(lone->GetStatus(), P2PMessageStatus::Dropped);
    // Pop has already removed the expired message, so there is nothing left to drop or to count.
    EXPECT_EQ(single.DropExpired(), 0);
}

TEST(P2PMessageEnvelope, AnEntryDueNowIsNotExpired)
{
    struct Case { apr_time_t offset; bool expired; };
    // Expiry is strict: an entry is expired one microsecond after its time, not at it.
    const Case cases[] = {{-1, true}, {0, false}, {1, false}};
    const apr_time_t now = 1000 * kSecond;
    for (const Case& c : cases)
        EXPECT_EQ(P2PMessageEnvelope(nullptr, now + c.offset).IsExpired(now), c.expired) << c.offset;
    // The comparison is reversed: the later time is the lesser. A standard heap keeps the greatest
    // on top, so this order puts the earliest there.
    EXPECT_TRUE(P2PMessageEnvelope(nullptr, 2) < P2PMessageEnvelope(nullptr, 1));
}

TEST(P2PMessageQueue, DestroyingMarksWhatWaitsDropped)
{
    auto a = message("a");
    auto b = message("b");
    {
        // The inner scope ends the queue's life while the test still holds both messages, so their
        // status can be read afterwards.
        P2PMessageQueue queue;
        queue.Push(a, apr_time_now() + 60 * kSecond);
        queue.Push(b, apr_time_now() + 90 * kSecond);
    }
    EXPECT_EQ(a->GetStatus(), P2PMessageStatus::Dropped);
    EXPECT_EQ(b->GetStatus(), P2PMessageStatus::Dropped);
}

TEST(P2PMessageQueue, ObserversHearOfEveryPushAndMayUseTheQueue)
{
    P2PMessageQueue queue;
    auto observer = std::make_shared<CountingObserver>(queue);
    queue.Add(observer);
    queue.Push(message("a"), apr_time_now() + 60 * kSecond);
    queue.Push(message("b"), apr_time_now() + 60 * kSecond);
    // The sizes 1 and 2 show that the observer is told after the message has gone in, not before.
    EXPECT_EQ(observer->sizes, (std::vector<size_t>{1, 2}));
    queue.Remove(observer);
    queue.Push(message("c"), apr_time_now() + 60 * kSecond);
    EXPECT_EQ(observer->sizes.size(), 2u);
}

class IncomingQueue : public ::testing::Test
{
protected:
    // The scale is shared by the whole process, so the old value is saved first and put back by
    // the destructor; otherwise later tests would run with halved timings.
    IncomingQueue() : _saved(TTimings::scale()) { TTimings::setScale(0.5); }
    ~IncomingQueue() override { TTimings::setScale(_saved); }

    TLogCapture _log{"Zorbel.P2P.NetworkLayer.P2PIncomingMessageQueue"};

private:
    double _saved;
};

TEST_F(IncomingQueue, RestampsEachReceivedMessageAhead)
{
    const apr_time_t lifetime = TTimings::get(TTimings::P2PIncomingMessageLifetime);
    EXPECT_EQ(lifetime, 150 * kSecond);
    auto queue = std::make_shared<P2PIncomingMessageQueue>();
    std::shared_ptr<NetworkConnectionCallbackInterface> observer = queue;
    auto received = message("p", true);
    // One microsecond after the epoch is long past. Were the sender's time kept, the message would
    // count as expired and the Pop below would return nothing.
    received->SetExpirationTime(1);

    // The clock is read on both sides of the call, since the exact moment of the stamp is unknown:
    // it must lie between the two readings plus the lifetime.
    const apr_time_t before = apr_time_now();
    observer->OnIncomingMessage(received);
    const apr_time_t after = apr_time_now();

    EXPECT_GE(received->GetExpirationTime(), before + lifetime);
    EXPECT_LE(received->GetExpirationTime(), after + lifetime);
    std::shared_ptr<P2PMessage> out;
    EXPECT_EQ(queue->Pop(out), received->GetExpirationTime());
    EXPECT_EQ(out, received);
    EXPECT_TRUE(_log.lines().empty());
}

TEST_F(IncomingQueue, LogsOneLinePerExpiredMessage)
{
    P2PIncomingMessageQueue queue;
    const apr_time_t now = apr_time_now();
    queue.Push(message("a", true), now - kSecond);
    queue.Push(message("b", true), now - 2 * kSecond);
    queue.Push(message("c", true), now + 60 * kSecond);
    // The result counts the messages removed. Getting 2 here also shows that Push alone left the
    // expired ones in the queue.
    EXPECT_EQ(queue.DropExpired(), 2);
    EXPECT_EQ(_log.texts(), (std::vector<std::string>(2, "Incoming message dropped without being processed")));
    EXPECT_EQ(_log.lines()[0].level, "INFO");
}

TEST_F(IncomingQueue, AMessageWithoutPeerIdsIsABrokenInvariant)
{
    P2PIncomingMessageQueue queue;
    auto noSource = message("p", true);
    noSource->Source().SetPeerId(P2PPeerId());
    auto noDestination = message("", true);
    // Each message lacks one of the two ids, so both checks are tried separately. The time given
    // plays no part, as Push throws before anything is queued and the size stays 0.
    EXPECT_THROW(queue.Push(noSource, apr_time_now()), std::runtime_error);
    EXPECT_THROW(queue.Push(noDestination, apr_time_now()), std::runtime_error);
    EXPECT_TRUE(_log.contains("!message->Source().GetPeerId().IsUnknownId()", "FATAL"));
    EXPECT_TRUE(_log.contains("!message->Destination().GetPeerId().IsUnknownId()", "FATAL"));
    EXPECT_EQ(queue.Size(), 0u);
}

} // namespace
