/*
 * Checks the locked containers through their public calls, and then the same containers as locks.
 * A queue is filled from four threads and emptied by one, and a list and a set are checked for
 * order and membership. Each container is then handed as a TLock to a TDeadlockDetectorUnit, whose
 * try-only check must fail while the container is held and succeed before and after. The last test
 * pins which observer interfaces throw by default and which stay silent.
 */
#include "base/tlockguard.h"
#include "core/messagequeuecallbackinterface.h"
#include "core/networkconnectioncallbackinterface.h"
#include "core/socketcallbackinterface.h"
#include "core/tdeadlockdetectorunit.h"
#include "core/tset.h"
#include "core/tslist.h"
#include "core/tsqueue.h"

#include <gtest/gtest.h>

#include <future>
#include <thread>
#include <vector>

namespace {

TEST(TSQueue, HandsOutInPushOrderAcrossThreads)
{
    TSQueue<int> queue;
    std::vector<std::thread> pushers;
    for (int t = 0; t < 4; ++t)
        pushers.emplace_back([&queue, t] {
            // The value carries its origin: 2057 is element 57 of thread 2, and dividing by 1000
            // gives both parts back.
            for (int i = 0; i < 100; ++i)
                queue.Push(std::make_shared<int>(t * 1000 + i));
        });
    for (auto& pusher : pushers)
        pusher.join();
    EXPECT_EQ(queue.Size(), 400u);

    // Each pusher's elements come out in its order.
    std::vector<int> last(4, -1);
    std::shared_ptr<int> value;
    while (queue.TryPop(value)) {
        // Starting from -1 lets element 0 pass as well. The order between different pushers is
        // left open, so each thread is compared only with its own last element.
        EXPECT_GT(*value % 1000, last[*value / 1000]);
        last[*value / 1000] = *value % 1000;
    }
    EXPECT_EQ(last, std::vector<int>(4, 99));
    value = std::make_shared<int>(7);
    // On an empty queue the pop answers false and leaves the caller's pointer as it was.
    EXPECT_FALSE(queue.TryPop(value));
    EXPECT_EQ(*value, 7);
}

TEST(TSList, PushFrontComesOutNext)
{
    TSList<std::string> list;
    list.PushBack("b");
    list.PushBack("c");
    list.PushFront("a");
    EXPECT_TRUE(list.Contains("c"));
    EXPECT_FALSE(list.Contains("d"));
    std::string out;
    std::string order;
    while (list.TryPopFront(out))
        order += out;
    EXPECT_EQ(order, "abc");
    EXPECT_EQ(list.Size(), 0u);
    EXPECT_FALSE(list.TryPopFront(out));
}

TEST(TSet, CopyToReplacesTheTarget)
{
    TSet<std::string> set;
    set.Insert("u1");
    set.Insert("u2");
    set.Insert("u1");
    set.Erase("u2");
    set.Insert("u3");
    std::set<std::string> out{"old"};
    set.CopyTo(out);
    EXPECT_EQ(out, (std::set<std::string>{"u1", "u3"}));
    EXPECT_TRUE(set.Contains("u3"));
    EXPECT_FALSE(set.Contains("u2"));
}

// Whether another thread's watch of the lock would find it free now.
bool freeForTheDetector(TDeadlockDetectorUnit& unit)
{
    // The check runs on a thread of its own, so that it competes with a lock held by the test's
    // thread instead of asking for it on the thread that owns it.
    return std::async(std::launch::async, [&] { return unit.Check(true); }).get();
}

TEST(Containers, EachIsANamedLockTheDetectorWatches)
{
    TSQueue<int> queue;
    TSList<int> list;
    TSet<int> set;
    struct Row
    {
        TLock* lock;
        const char* name;
    };
    for (const Row& row : {Row{&queue, "TSQueueMutex"}, Row{&list, "TSListMutex"}, Row{&set, "TSetMutex"}}) {
        EXPECT_EQ(row.lock->name(), row.name);
        TDeadlockDetectorUnit unit(row.lock, row.lock->name());
        EXPECT_EQ(unit.GetFullName(), row.name);
        EXPECT_TRUE(freeForTheDetector(unit)) << row.name;
        {
            TLockGuard held(*row.lock);
            EXPECT_FALSE(freeForTheDetector(unit)) << row.name;
        }
        // The guard's scope has ended, so the lock must be free again; this also shows that the
        // earlier checks did not keep it.
        EXPECT_TRUE(freeForTheDetector(unit)) << row.name;
    }
}

TEST(ObserverInterfaces, UnexpectedNotificationsAreBrokenInvariants)
{
    MessageQueueCallbackInterface queueObserver;
    EXPECT_THROW(queueObserver.OnMessageQueued(), std::runtime_error);
    SocketCallbackInterface socketObserver;
    EXPECT_THROW(socketObserver.OnSocketClose(), std::runtime_error);
    EXPECT_THROW(socketObserver.OnSocketMessageSent(nullptr), std::runtime_error);
    EXPECT_THROW(socketObserver.OnSocketGotNewConnection(nullptr), std::runtime_error);

    // A connection's observer ignores what it does not want.
    NetworkConnectionCallbackInterface connectionObserver;
    EXPECT_NO_THROW(connectionObserver.OnIncomingMessage(nullptr));
    EXPECT_NO_THROW(connectionObserver.OnConnectionAuthenticationFailed(nullptr, 3));
}

} // namespace
