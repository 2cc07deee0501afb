/*
 * Tests the assertion macros and the fatal-exception handler by what they log, throw and call. The
 * assertion tests cover a failing condition, a failing one with logging off and a holding one. The
 * last test installs a hook that records its calls in two globals, which it resets or clears
 * around each case.
 */
#include "log/tassert.h"
#include "log/tfatalexception.h"

#include "tlogcapture.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

namespace {

TEST(LoggedAssert, LogsTwoFatalLinesAndThrows)
{
    TLogCapture capture("Zorbel.Test.Assert", log4cxx::Level::getTrace());
    TLoggerPtr logger = getLogger("Zorbel.Test.Assert");
    int line = 0;
    try {
        // Has to stay directly above the TASSERT: the macro reports the line it is used on, which
        // is this line plus one.
        line = __LINE__ + 1;
        TASSERT(logger, 1 + 1 == 3);
        // Not an exception of the type caught below, so a missing throw shows up as a failure
        // here.
        FAIL() << "no throw";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ("assert ", e.what());
    }
    auto lines = capture.lines();
    ASSERT_EQ(2u, lines.size());
    EXPECT_EQ("FATAL", lines[0].level);
    EXPECT_EQ(std::string("Assertion failed: 1 + 1 == 3 ") + __FILE__ + ": " + std::to_string(line),
              lines[0].text);
    EXPECT_EQ("attempting to cause crash by throwing exception in production mode", lines[1].text);
}

TEST(LoggedAssert, ThrowsEvenWhenFatalIsDisabled)
{
    // OFF lies above FATAL, so both log statements are skipped and the throw alone is left to
    // observe.
    TLogCapture capture("Zorbel.Test.Silent", log4cxx::Level::getOff());
    EXPECT_THROW(TASSERT(getLogger("Zorbel.Test.Silent"), false), std::runtime_error);
    EXPECT_TRUE(capture.lines().empty());
}

TEST(LoggedAssert, HoldingConditionEvaluatesOnceAndLogsNothing)
{
    TLogCapture capture("Zorbel.Assert", log4cxx::Level::getTrace());
    int evaluated = 0;
    // The condition has a side effect on purpose: a macro that evaluated it twice would leave the
    // counter at 2.
    TASSERT_DEFAULT(++evaluated == 1);
    EXPECT_EQ(1, evaluated);
    EXPECT_TRUE(capture.lines().empty());
}

int g_hookCalls = 0;
int g_hookSignal = -1;
// Stores the signal it was given, so the test can tell that the same info reached the hook.
int recordingHook(const TExceptionInfo* info)
{
    ++g_hookCalls;
    g_hookSignal = info->signal;
    return 0;
}

TEST(FatalException, LogsAndCallsTheHookWhenSet)
{
    // An exception is logged through the logger; a signal never is (the
    // handler may run while the logging library holds its locks).
    struct Case { int signal; std::vector<std::string> logged; };
    // The handler runs twice per case, once without a hook and once with one. Signal 0 therefore
    // gives two logged lines, and signal 11 gives none although the hook is still called.
    for (const Case& c : {Case{0, {"fatal exception", "fatal exception"}}, Case{11, {}}}) {
        TLogCapture capture("Zorbel.RT.EX", log4cxx::Level::getTrace());
        TExceptionInfo info;
        info.signal = c.signal;
        g_hookCalls = 0;

        setFatalExceptionHook(nullptr);
        handleFatalException(&info);
        EXPECT_EQ(0, g_hookCalls);

        setFatalExceptionHook(&recordingHook);
        handleFatalException(&info);
        // Cleared at once, so the recording hook is not left installed for later tests.
        setFatalExceptionHook(nullptr);
        EXPECT_EQ(1, g_hookCalls);
        EXPECT_EQ(c.signal, g_hookSignal);
        EXPECT_EQ(c.logged, capture.texts()) << c.signal;
    }
}

} // namespace
