#include "common/twatchdog.h"
#include "common/watchdogscope.h"
#include "tlogcapture.h"

#include <gtest/gtest.h>

namespace {
const int64_t kPeriod = 1000;
}

TEST(Watchdog, AnOverrunningOperationIsReportedWithEveryRunningTask)
{
    TWatchdog watchdog(kPeriod);
    TLogCapture log("Zorbel.RT.WATCH");
    WatchdogScope other(watchdog, "Zorbel.RT.IF.ADDIN", "_startTransaction /Hello", 10 * kPeriod);
    WatchdogScope hung(watchdog, "/Session/1/Contacts", "GET", kPeriod / 2);   // limit 1

    watchdog.check();   // both below their limits
    EXPECT_TRUE(log.lines().empty());
    EXPECT_THROW(watchdog.check(), std::exception);

    const std::vector<TLogCapture::Line> lines = log.lines();
    ASSERT_GE(lines.size(), 5u);
    EXPECT_EQ("FATAL", lines[0].level);
    EXPECT_EQ(0u, lines[0].text.find("Task /Session/1/Contacts - GET started by thread "));
    EXPECT_NE(std::string::npos, lines[0].text.find(" has expired."));
    EXPECT_EQ(0u, lines[1].text.find("Now is: "));
    EXPECT_EQ("running tasks: ", lines[2].text);
    EXPECT_EQ("task Zorbel.RT.IF.ADDIN - _startTransaction /Hello", lines[3].text);
    EXPECT_EQ("task /Session/1/Contacts - GET", lines[4].text);
}

TEST(Watchdog, AnOperationEndingInTimeLeavesNoTrace)
{
    TWatchdog watchdog(kPeriod);
    TLogCapture log("Zorbel.RT.WATCH");
    {
        WatchdogScope scope(watchdog, "op", "short", kPeriod);
        watchdog.check();
    }
    EXPECT_EQ(0u, watchdog.taskCount());
    for (int i = 0; i < 5; ++i)
        EXPECT_NO_THROW(watchdog.check());
    EXPECT_TRUE(log.lines().empty());
}

TEST(Watchdog, TheLimitIsTheTimeOutInPeriods)
{
    TWatchdog watchdog(20 * 1000000LL);
    watchdog.registerTask("ten minutes", 600 * 1000000LL);
    for (int i = 0; i < 30; ++i)
        EXPECT_NO_THROW(watchdog.check()) << i;
    EXPECT_THROW(watchdog.check(), std::exception);
}

TEST(Watchdog, UnregisteringRemovesTheOldestOfAName)
{
    TWatchdog watchdog(kPeriod);
    watchdog.registerTask("same", kPeriod);
    watchdog.check();                            // the first "same" now at its limit
    watchdog.registerTask("same", 100 * kPeriod);
    watchdog.unregisterTask("same");
    watchdog.unregisterTask("not registered");
    EXPECT_EQ(1u, watchdog.taskCount());
    EXPECT_NO_THROW(watchdog.check());           // only the young one is left
}

TEST(Watchdog, StoppingWakesThePeriodsWait)
{
    // A period of an hour: stop returns only because it ends the wait.
    TWatchdog watchdog(3600 * 1000000LL);
    WatchdogScope scope(watchdog, "op", "running", 7200 * 1000000LL);
    watchdog.start();
    watchdog.stop();
    EXPECT_FALSE(watchdog.isRunning());
    EXPECT_EQ(1u, watchdog.taskCount());
}
