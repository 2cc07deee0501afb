#include "platform/tfatalsignalfilter.h"

#include <gtest/gtest.h>

#include <csignal>
#include <thread>

namespace {
// Made before the filter's stack on the same thread, so it goes after it:
// its destructor sees what the thread's end left registered.
struct AltStackProbe
{
    stack_t before{};
    stack_t* after = nullptr;
    void touch() { sigaltstack(nullptr, &before); }
    ~AltStackProbe()
    {
        if (after)
            sigaltstack(nullptr, after);
    }
};
}

TEST(FatalSignalFilter, threadEndPutsBackTheAlternateStackItHadBefore)
{
    stack_t before{};
    stack_t during{};
    stack_t after{};
    bool prepared = false;
    std::thread worker([&] {
        thread_local AltStackProbe probe;
        probe.touch();
        probe.after = &after;
        before = probe.before;
        prepared = TFatalSignalFilter::prepareThread();
        sigaltstack(nullptr, &during);
    });
    worker.join();

    ASSERT_TRUE(prepared);
    EXPECT_FALSE(during.ss_flags & SS_DISABLE);
    EXPECT_NE(before.ss_sp, during.ss_sp);
    // The filter's memory is gone by now: it must no longer be registered.
    EXPECT_EQ(before.ss_flags & SS_DISABLE, after.ss_flags & SS_DISABLE);
    if (!(before.ss_flags & SS_DISABLE)) {
        EXPECT_EQ(before.ss_sp, after.ss_sp);
    }
}
