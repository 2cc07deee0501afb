#include "base/taprthreadallocator.h"
#include "base/tmempool.h"

#include <gtest/gtest.h>

#include <apr_strings.h>

#include <cstring>
#include <memory>
#include <thread>

namespace {

// Each case: a pool's memory stays usable and the pool is destroyed cleanly
// wherever its life ends.
TEST(TAprThreadAllocator, APoolOutlivesTheThreadThatMadeIt)
{
    std::unique_ptr<TMemPool> pool;
    char* text = nullptr;
    std::thread maker([&] {
        pool = std::make_unique<TMemPool>("outlives");
        text = apr_pstrdup(pool->get(), "kept");
    });
    maker.join();
    ASSERT_NE(text, nullptr);
    EXPECT_STREQ(text, "kept");
    // More of it, and a pool beneath it, on this thread.
    apr_pool_t* child = nullptr;
    ASSERT_EQ(apr_pool_create(&child, pool->get()), APR_SUCCESS);
    EXPECT_STREQ(apr_pstrdup(child, "child"), "child");
    pool.reset();
}

TEST(TAprThreadAllocator, PoolsOfOneThreadReuseWhatEarlierOnesGaveBack)
{
    for (int round = 0; round < 100; ++round) {
        TMemPool pool("round");
        char* block = static_cast<char*>(apr_palloc(pool.get(), 64 * 1024));
        ASSERT_NE(block, nullptr);
        std::memset(block, round, 64 * 1024);
    }
    EXPECT_EQ(TAprThreadAllocator::ofThisThread(), TAprThreadAllocator::ofThisThread());
}

// An object of the thread made before the thread's allocator, so ended
// after it: a pool it makes then draws on an allocator of its own.
bool g_madeAtEnd = false;

struct EndsLast
{
    ~EndsLast()
    {
        TMemPool pool("at thread end");
        g_madeAtEnd = apr_pstrdup(pool.get(), "late") != nullptr;
    }
};

TEST(TAprThreadAllocator, APoolMadeWhileTheThreadEndsHasAnAllocator)
{
    std::thread worker([] {
        thread_local EndsLast endsLast;
        (void)endsLast;
        TMemPool early("early");
        ASSERT_NE(early.get(), nullptr);
    });
    worker.join();
    EXPECT_TRUE(g_madeAtEnd);
}

}
