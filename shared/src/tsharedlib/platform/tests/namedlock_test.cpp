/*
 * Checks TNamedLock against a fresh runtime folder per test, so no lock outlives its test. One
 * test follows a lock from untouched to held to released, asking from the same process and from a
 * forked one. Another races isHeld against tryAcquire on two threads, and the last passes names
 * that must be refused.
 */
#include "platform/tnamedlock.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {
class NamedLockTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // mkdtemp writes the final name into this array, so it can't be a string literal.
        char pattern[] = "/tmp/zorbel-lock-XXXXXX";
        ASSERT_NE(::mkdtemp(pattern), nullptr);
        root = pattern;
        ::setenv("XDG_RUNTIME_DIR", root.c_str(), 1);
    }
    void TearDown() override
    {
        ::unsetenv("XDG_RUNTIME_DIR");
        std::filesystem::remove_all(root);
    }
    std::string root;
};
}

TEST_F(NamedLockTest, OneHolderAtATimeAndAskingCreatesNothing)
{
    const std::string name = "{E72FD7DD-ABE8-4f7f-92FB-A8E8DC4486B6}";
    EXPECT_FALSE(TNamedLock::isHeld(name));
    EXPECT_FALSE(std::filesystem::exists(root + "/zorbel")) << "asking made the folder";

    TNamedLock first(name);
    ASSERT_TRUE(first.tryAcquire());
    EXPECT_TRUE(TNamedLock::isHeld(name));
    struct stat info;
    ASSERT_EQ(::stat((root + "/zorbel").c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0700u);

    TNamedLock second(name);
    EXPECT_FALSE(second.tryAcquire());
    EXPECT_TRUE(second.heldElsewhere());
    // Another process sees it held as well.
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    // The child leaves through _exit, so it never runs TearDown, which would delete the folder the
    // parent still uses.
    if (child == 0) {
        TNamedLock other(name);
        ::_exit(!other.tryAcquire() && other.heldElsewhere() && TNamedLock::isHeld(name) ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);

    first.release();
    EXPECT_FALSE(TNamedLock::isHeld(name));
    EXPECT_TRUE(second.tryAcquire());
}

TEST_F(NamedLockTest, LookingWhetherItIsHeldNeverMakesATakerFail)
{
    const std::string name = "presence";
    TNamedLock holder(name);
    ASSERT_TRUE(holder.tryAcquire());
    holder.release();
    std::atomic<bool> done{false};
    std::thread looker([&] {
        while (!done)
            TNamedLock::isHeld(name);
    });
    int failed = 0;
    for (int i = 0; i < 20000; ++i) {
        failed += holder.tryAcquire() ? 0 : 1;
        holder.release();
    }
    // Must come before join, as the looker loops until it sees this. Failures are counted rather
    // than asserted so that the loop always gets here.
    done = true;
    looker.join();
    EXPECT_EQ(failed, 0);
}

TEST_F(NamedLockTest, NamesThatAreNoFileNamesAreRefused)
{
    for (const char* name : {"", "a/b", "..", ".hidden"}) {
        TNamedLock lock(name);
        EXPECT_FALSE(lock.tryAcquire()) << name;
        // A refused name must not look like a lock that someone else holds.
        EXPECT_FALSE(lock.heldElsewhere()) << name;
        EXPECT_FALSE(TNamedLock::isHeld(name)) << name;
    }
}
