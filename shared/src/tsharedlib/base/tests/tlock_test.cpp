/*
 * Checks who holds a lock, and until when, by taking it in one thread and trying it from another.
 * The second thread matters because the owner can take the lock again, so its own attempt would
 * say nothing about others. The read-write cases start a thread that has to block, look at an
 * atomic flag after a short pause, then drop the hold and join.
 */
#include "base/tlock.h"
#include "base/tlockguard.h"
#include "base/tlocktryguard.h"
#include "base/treadwritelock.h"
#include "log/tsmutex.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <optional>
#include <thread>

namespace {

// Whether another thread could take the lock right now.
bool freeForOthers(TLock& lock)
{
    // A deferred task would run inside get() on the calling thread, which could re-enter its own
    // lock and report it free. The guard is a temporary, so a successful attempt gives the lock
    // back before the result is returned.
    return std::async(std::launch::async, [&] { return TLockTryGuard(lock).isLocked(); }).get();
}

TEST(TLock, GuardsNestInOneThreadAndReleaseWithTheLast)
{
    TLock lock("TestMutex");
    {
        TLockGuard outer(lock);
        {
            TLockGuard inner(lock);
            // A try by the owner counts as one more nested hold. The brace below drops two of the
            // three holds, and the lock must stay taken for the outer one.
            TLockTryGuard again(lock);
            EXPECT_TRUE(again.isLocked());
        }
        EXPECT_FALSE(freeForOthers(lock));
    }
    EXPECT_TRUE(freeForOthers(lock));
}

TEST(TLock, CopyOfAGuardKeepsTheHold)
{
    TLock lock("TestMutex");
    std::optional<TLockGuard> copy;
    {
        TLockGuard guard(lock);
        // The copy needs a hold of its own: the original guard gives up its hold at the brace
        // below, and the lock must stay taken until copy.reset().
        copy.emplace(guard);
    }
    EXPECT_FALSE(freeForOthers(lock));
    copy.reset();
    EXPECT_TRUE(freeForOthers(lock));
}

TEST(TLock, FailedTryReleasesNothing)
{
    TLock lock("TestMutex");
    TLockGuard mine(lock);
    std::async(std::launch::async, [&] {
        TLockTryGuard attempt(lock);
        EXPECT_FALSE(attempt.isLocked());
    }).get();
    // Still ours: the failed attempt released nothing.
    EXPECT_FALSE(freeForOthers(lock));
}

TEST(TSMutex, HoldsKeepTheMutexAlive)
{
    auto mutex = std::make_shared<TSMutex>("TestMutex");
    std::weak_ptr<TSMutex> observer = mutex;
    auto hold = std::make_unique<TSMutex::ScopedLock>(mutex);
    // From here the hold is the mutex's only owner; the weak pointer watches its lifetime without
    // prolonging it.
    mutex.reset();
    EXPECT_FALSE(observer.expired());
    std::async(std::launch::async, [&] {
        TSMutex::ScopedTryLock attempt(observer.lock());
        EXPECT_FALSE(attempt.isLocked());
    }).get();
    hold.reset();
    EXPECT_TRUE(observer.expired());
}

TEST(TReadWriteLock, WriterWaitsForEveryReader)
{
    TReadWriteLock rw("TestRW");
    auto r1 = std::make_unique<TReadWriteLock::ReadGuard>(rw);
    auto r2 = std::make_unique<TReadWriteLock::ReadGuard>(rw);
    std::atomic<bool> written{false};
    std::thread writer([&] {
        TReadWriteLock::WriteGuard w(rw);
        written = true;
    });
    // Gives a writer that is wrongly let in time to set the flag. The same check runs again with
    // one reader left, so releasing just one of two readers must not admit it.
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    EXPECT_FALSE(written);
    r1.reset();
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    EXPECT_FALSE(written);
    r2.reset();
    writer.join();
    EXPECT_TRUE(written);
}

TEST(TReadWriteLock, ReaderWaitsForTheWriter)
{
    TReadWriteLock rw("TestRW");
    auto w = std::make_unique<TReadWriteLock::WriteGuard>(rw);
    std::atomic<bool> read{false};
    std::thread reader([&] {
        TReadWriteLock::ReadGuard r(rw);
        read = true;
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    EXPECT_FALSE(read);
    // The write hold goes first and this read hold stays, so the join below can end only if the
    // other reader shares the lock with it.
    TReadWriteLock::ReadGuard own(rw); // the writer may also read
    w.reset();
    reader.join();
    EXPECT_TRUE(read);
}

TEST(TReadWriteLock, ManyReadersAndWritersKeepTheDataConsistent)
{
    TReadWriteLock rw("TestRW");
    int a = 0, b = 0;
    std::atomic<bool> torn{false};
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&] {
            for (int i = 0; i < 2000; ++i) {
                // Both counters are plain ints changed in two steps, so a reader let in between
                // the steps would see them differ.
                TReadWriteLock::WriteGuard w(rw);
                ++a;
                ++b;
            }
        });
        threads.emplace_back([&] {
            for (int i = 0; i < 2000; ++i) {
                TReadWriteLock::ReadGuard r(rw);
                if (a != b)
                    torn = true;
            }
        });
    }
    for (auto& t : threads)
        t.join();
    EXPECT_FALSE(torn);
    // Four writer threads of 2000 rounds each make 8000; a lower number would mean that two
    // writers overlapped and lost an increment.
    EXPECT_EQ(8000, a);
    EXPECT_EQ(8000, b);
}

} // namespace
