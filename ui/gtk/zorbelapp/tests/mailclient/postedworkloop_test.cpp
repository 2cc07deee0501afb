/*
 * Posts 100 calls and lets the loop go out of scope at once: its destructor must first run what is
 * still waiting.
 */
#include "postedworkloop.h"

#include <gtest/gtest.h>

#include <mutex>
#include <thread>
#include <vector>

TEST(PostedWorkLoop, RunsCallsInOrderOnItsOwnThreadAndDrainsThemAtTheEnd)
{
    std::mutex mutex;
    std::vector<int> order;
    std::vector<std::thread::id> threads;
    {
        PostedWorkLoop loop;
        for (int i = 0; i < 100; ++i)
            loop.post([&, i] {
                std::lock_guard<std::mutex> guard(mutex);
                order.push_back(i);
                threads.push_back(std::this_thread::get_id());
            });
    }
    // Read without the mutex, because the loop has ended and no call can still be running.
    ASSERT_EQ(order.size(), 100u);
    for (int i = 0; i < 100; ++i)
        EXPECT_EQ(order[i], i);
    for (const std::thread::id& id : threads) {
        EXPECT_NE(id, std::this_thread::get_id());
        EXPECT_EQ(id, threads.front());
    }
}
