/*
 * Checks the conversion between microseconds since 1970 and text: format 0 is a mail-style date, 1
 * the compact form, 2 seconds and 3 milliseconds, while the unknown 7 gives empty text or time 0.
 * The clock tests then move the offset and hold the time still; both act beyond a single object,
 * so each test puts them back. The integer parser at the end is tested by itself.
 */
#include "base/ttimestamp.h"
#include "ttestclock.h"

#include <gtest/gtest.h>

namespace {

TEST(TTimestamp, WritesEachFormat)
{
    struct Case { apr_time_t time; int format; const char* text; };
    // Fractions are cut towards zero, not rounded down: -1500000 microseconds are -1 second, and
    // -1234567 are -1234 milliseconds.
    const Case cases[] = {
        {0, 1, "19700101T000000Z"},
        {1229558399000000LL, 1, "20081217T235959Z"},
        {947356301000000LL, 0, "Sat, 08 Jan 2000 18:31:41 GMT"},
        {1999999, 2, "1"},
        {-1500000, 2, "-1"},
        {1234567, 3, "1234"},
        {-1234567, 3, "-1234"},
        {4102444800000000LL, 2, "4102444800"}, // 2100: past 32-bit seconds
        {4102444800000000LL, 3, "4102444800000"},
        {123, 7, ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.text, TTimestamp(c.time).toString(c.format)) << c.time << " in " << c.format;
}

TEST(TTimestamp, ReadsEachFormatLeniently)
{
    struct Case { const char* text; int format; apr_time_t time; };
    // The two number formats differ in leniency. Seconds stop at the first character that is no
    // digit, so "-12x" is -12. Milliseconds skip such characters and read on: "-12a3" is -123, and
    // a minus counts only before the first digit, so "12-3" is 123.
    const Case cases[] = {
        {"19700101T000000Z", 1, 0},
        {"20081231T235959Z", 1, 1230767999000000LL},
        {"20081231 235959", 1, 1230767999000000LL},   // T and Z are not looked at
        {"Sat, 08 Jan 2000 18:31:41 GMT", 0, 947356301000000LL},
        {"Sat, 08 Jan 2000 19:31:41 +0100", 0, 947356301000000LL},
        {"not a date", 0, 0},
        {"1", 2, 1000000},
        {"  -12x", 2, -12000000},
        {"4102444800", 2, 4102444800000000LL},
        {"1234", 3, 1234000},
        {"1,234", 3, 1234000},
        {"-12a3", 3, -123000},
        {"12-3", 3, 123000},
        {" \t-5", 3, -5000},
        {"", 3, 0},
        {"20081231", 7, 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.time, TTimestamp(c.text, c.format).getTime()) << c.text << " in " << c.format;
}

TEST(TTimestamp, NumbersNoTimeCanHoldReadAsZero)
{
    struct Case { const char* text; int format; apr_time_t time; };
    // The limit is what fits in 64 bits after scaling to microseconds. 9223372036854 seconds
    // become 9223372036854000000 and just fit; one second more, here on the negative side, does
    // not. The first number fits as it stands and overflows only when multiplied.
    const Case cases[] = {
        {"6710408615999999999", 2, 0},
        {"-9223372036855", 2, 0},
        {"9223372036854", 2, 9223372036854000000LL},
        {"99999999999999999999999", 3, 0},
        {"-9223372036854776", 3, 0},
        {"9223372036854775", 3, 9223372036854775000LL},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.time, TTimestamp(c.text, c.format).getTime()) << c.text << " in " << c.format;
}

TEST(TTimestamp, CompactFormRoundTrips)
{
    TTimestamp t("20081231T235959Z", 1);
    EXPECT_EQ("20081231T235959Z", t.toString(1));
    // Format 0 carries whole seconds only; the time has no fraction, so nothing is lost on the
    // way.
    TTimestamp back(t.toString(0), 0);
    EXPECT_EQ(t.getTime(), back.getTime());
}

TEST(TTimestamp, ShortCompactTextReadsOnlyWhatExists)
{
    // Missing hour, minute and second read as 0.
    EXPECT_EQ(TTimestamp("20081231T000000Z", 1).getTime(), TTimestamp("20081231", 1).getTime());
}

TEST(TTimestamp, SecondsAccessors)
{
    TTimestamp t(-1500000);
    EXPECT_EQ(-1, t.getSeconds());
    // Three thousand million seconds do not fit a signed 32-bit number.
    t.setSeconds(3000000000LL);
    EXPECT_EQ(3000000000LL * 1000000, t.getTime());
}

TEST(TTimestamp, ClockOffsetMovesCorrectedNow)
{
    TTimestamp::setClockOffset(30000000);
    apr_time_t before = TTimestamp().getTime();
    // Read between two plain readings, so the bounds hold however long the calls take.
    apr_time_t corrected = TTimestamp::correctedNow().getTime();
    apr_time_t after = TTimestamp().getTime();
    // The offset is static and would shift corrected times in later tests, so it is cleared before
    // anything is checked.
    TTimestamp::setClockOffset(0);
    EXPECT_GE(corrected, before + 30000000);
    EXPECT_LE(corrected, after + 30000000);
}

TEST(TTimestamp, ATestClockStandsStillUntilSteppedOrGone)
{
    const apr_time_t at = 1700000000123456;
    {
        // Holds the time for this block; its end lets the system clock through again.
        TTestClock clock(at);
        EXPECT_EQ(TTimestamp().getTime(), at);
        EXPECT_EQ(TTimestamp().getTime(), at);
        TTimestamp::setClockOffset(30000000);
        EXPECT_EQ(TTimestamp::correctedNow().getTime(), at + 30000000);
        TTimestamp::setClockOffset(0);
        // The step is in microseconds, like the times themselves.
        clock.step(2000);
        EXPECT_EQ(TTimestamp().getTime(), at + 2000);
        EXPECT_EQ(clock.now(), at + 2000);
    }
    const apr_time_t system = apr_time_now();
    EXPECT_GE(TTimestamp().getTime(), system);
    // Held at the current time by default.
    TTestClock now;
    EXPECT_GE(now.now(), system);
    EXPECT_EQ(TTimestamp().getTime(), now.now());
}

} // namespace

#include "base/tdecimal.h"

namespace {

TEST(ParseLeadingInteger, ReadsLikeAtoiWithoutOverflow)
{
    struct Case { const char* text; int64_t value; };
    // Numbers too large stop at the nearest 64-bit limit, where a TTimestamp would read 0. Text
    // without a leading number, even a lone sign, gives 0.
    const Case cases[] = {
        {"42", 42}, {"  -7x", -7}, {"+5", 5}, {"x1", 0}, {"", 0}, {"-", 0},
        {"9223372036854775807", INT64_MAX}, {"99999999999999999999999", INT64_MAX},
        {"-9223372036854775808", INT64_MIN}, {"-99999999999999999999999", INT64_MIN},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.value, parseLeadingInteger(c.text)) << c.text;
}

} // namespace
