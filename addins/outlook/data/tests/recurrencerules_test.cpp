/*
 * Checks how a recurrence pattern is read from an appointment item and how the next occurrence
 * after a given date is worked out from it. Patterns are first written to a mailbox and read back,
 * so the tests cover the way through RecurrenceInfo to AppointmentXML and not only the arithmetic.
 * Dates are day numbers with the time of day as a fraction, and 0 stands for no occurrence. The
 * last test covers the start of the week.
 */
#include "data/appointmentxml.h"
#include "data/recurrenceinfo.h"
#include "platform/tests/mailboxfixture.h"

namespace wexmar {
namespace {

class RecurrenceRules : public MailboxFixture
{
protected:
    // The next occurrences after each date, with the pattern read back from an item.
    std::vector<double> next(const RecurrencePattern& pattern, const std::vector<double>& after)
    {
        MailboxDriver::Appointment a;
        a.recurring = true;
        a.pattern = pattern;
        auto item = readBack(a);
        RecurrenceInfo info;
        info.FromItem(*item, getLogger("addin.test"));
        TCalendarEventList events("Events", "Event");
        AppointmentXML converter(events, 0, 0, "id", "src", "s", 2, info, nullptr, client->clock());
        std::vector<double> out;
        // Each date is asked on its own; the answers keep the order of the questions.
        for (double d : after)
            out.push_back(converter.NextOccurrence(d));
        return out;
    }
    // Makes a pattern without an end, so no end date of its own can cut off an expected
    // occurrence.
    static RecurrencePattern pattern(int type, int interval, double start)
    {
        RecurrencePattern p;
        p.recurrenceType = type;
        p.interval = interval;
        p.patternStartDate = start;
        p.noEndDate = true;
        return p;
    }
};

// The entries of after and expected belong together by index.
struct Row
{
    const char* name;
    RecurrencePattern pattern;
    std::vector<double> after;
    std::vector<double> expected;
};

// A 0 leaves the part unset. The cases rely on this to show that a pattern lacking a part it needs
// has no occurrences.
RecurrencePattern with(RecurrencePattern p, int mask, int day, int instance, int month)
{
    p.dayOfWeekMask = mask;
    p.dayOfMonth = day;
    p.instance = instance;
    p.monthOfYear = month;
    return p;
}

TEST_F(RecurrenceRules, NextOccurrenceByTypeAndCase)
{
    const double jan1 = date(2007, 1, 1);  // a Monday
    // One bit for each weekday, so days can be combined: Monday and Wednesday give 10.
    const int sunday = 1, monday = 2, tuesday = 4, wednesday = 8, thursday = 16, friday = 32;
    // Weeks count from the Sunday on or before the start. For every second week from 1 January
    // 2007, the week of the 7th is off, so after the 10th comes Monday the 15th. An interval of 0
    // counts as 1 for weekly and monthly patterns but gives nothing for daily ones. Instance 5
    // means the last such weekday: December 2007 has four Fridays, and the 28th is taken. Yearly
    // patterns hold their interval in months, so 12 is every year, and 24 yields nothing.
    const Row rows[] = {
        {"daily 2: the Monday, then Wednesday", pattern(0, 2, jan1), {date(2006, 12, 31), jan1},
         {jan1, date(2007, 1, 3)}},
        {"daily 0: none", pattern(0, 0, jan1), {jan1}, {0}},
        {"daily 1 from a start at 09:00: the first day once", pattern(0, 1, jan1 + 0.375),
         {date(2006, 12, 31), jan1}, {jan1, date(2007, 1, 2)}},
        {"weekly Monday and Wednesday", with(pattern(1, 1, jan1), monday | wednesday, 0, 0, 0),
         {jan1, date(2007, 1, 3)}, {date(2007, 1, 3), date(2007, 1, 8)}},
        {"weekly 2 from a week off the pattern", with(pattern(1, 2, jan1), monday, 0, 0, 0), {date(2007, 1, 10)},
         {date(2007, 1, 15)}},
        {"weekly with an empty mask: none", pattern(1, 1, jan1), {jan1}, {0}},
        {"weekly 0 counts as 1", with(pattern(1, 0, jan1), monday, 0, 0, 0), {jan1}, {date(2007, 1, 8)}},
        {"weekly with the largest interval", with(pattern(1, 2147483647, jan1), monday, 0, 0, 0), {jan1},
         {jan1 + 2147483647.0 * 7}},
        {"weekly 2 from the day before a Sunday start", with(pattern(1, 2, date(2007, 1, 7)), sunday, 0, 0, 0),
         {date(2007, 1, 6)}, {date(2007, 1, 7)}},
        {"monthly 15th", with(pattern(2, 1, jan1), 0, 15, 0, 0), {date(2007, 1, 10), date(2007, 1, 15)},
         {date(2007, 1, 15), date(2007, 2, 15)}},
        {"monthly 31st passes over short months", with(pattern(2, 1, jan1), 0, 31, 0, 0),
         {date(2007, 1, 10), date(2007, 1, 31), date(2007, 3, 31)},
         {date(2007, 1, 31), date(2007, 3, 31), date(2007, 5, 31)}},
        {"monthly with the largest interval: none past the year 9999", with(pattern(2, 2147483647, jan1), 0, 15, 0, 0),
         {date(2007, 1, 10), date(2007, 1, 15)}, {date(2007, 1, 15), 0}},
        {"monthly interval 0 counts as 1", with(pattern(2, 0, jan1), 0, 31, 0, 0), {date(2007, 1, 31)},
         {date(2007, 3, 31)}},
        {"monthly 3 from the day before its first month", with(pattern(2, 3, date(2007, 3, 1)), 0, 1, 0, 0),
         {date(2007, 2, 28), date(2007, 3, 1)}, {date(2007, 3, 1), date(2007, 6, 1)}},
        {"monthly without day or mask: none", pattern(2, 1, jan1), {jan1}, {0}},
        {"month-Nth last Friday, December included", with(pattern(3, 1, jan1), friday, 0, 5, 0),
         {date(2007, 12, 1), date(2007, 12, 28)}, {date(2007, 12, 28), date(2008, 1, 25)}},
        {"month-Nth second Tuesday", with(pattern(3, 1, jan1), tuesday, 0, 2, 0), {date(2007, 5, 1)},
         {date(2007, 5, 8)}},
        {"yearly 4 July", with(pattern(5, 12, jan1), 0, 4, 0, 7), {date(2007, 6, 1), date(2007, 7, 4)},
         {date(2007, 7, 4), date(2008, 7, 4)}},
        {"yearly every two years: none", with(pattern(5, 24, jan1), 0, 4, 0, 7), {date(2007, 6, 1)}, {0}},
        {"yearly 29 February only in leap years", with(pattern(5, 12, jan1), 0, 29, 0, 2),
         {date(2007, 3, 1), date(2008, 2, 29)}, {date(2008, 2, 29), date(2012, 2, 29)}},
        {"yearly without month: none", with(pattern(5, 12, jan1), 0, 4, 0, 0), {jan1}, {0}},
        {"year-Nth fourth Thursday of November", with(pattern(6, 12, jan1), thursday, 0, 4, 11),
         {jan1, date(2007, 11, 22)}, {date(2007, 11, 22), date(2008, 11, 27)}},
        {"type 4: none", with(pattern(4, 1, jan1), 0, 1, 0, 1), {jan1}, {0}},
        {"type 9: none", with(pattern(9, 1, jan1), 0, 1, 0, 1), {jan1}, {0}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // Exact comparison works because the results are whole day numbers, which a double holds
        // exactly even for the largest interval, some 15 billion days on.
        EXPECT_EQ(next(row.pattern, row.after), row.expected);
    }
}

TEST_F(RecurrenceRules, PatternsWithoutEndAreRead183DaysLong)
{
    MailboxDriver::Appointment a;
    a.recurring = true;
    a.pattern = pattern(0, 1, date(2007, 1, 1));
    a.pattern.startTime = 9.0 / 24;
    a.pattern.duration = 90;
    auto item = readBack(a);
    RecurrenceInfo info;
    info.FromItem(*item, getLogger("addin.test"));
    EXPECT_TRUE(info.recurring);
    EXPECT_TRUE(info.noEndDate);
    EXPECT_EQ(info.occurrences, 183);
    // The end is the start plus 183 days: 1 January becomes 3 July 2007.
    EXPECT_EQ(info.patternEnd, date(2007, 1, 1) + 183);
    // 09:00 and 90 minutes make 10:30. The value comes from adding fractions of a day, hence the
    // comparison with tolerance.
    EXPECT_DOUBLE_EQ(info.endTime, 10.5 / 24);
    EXPECT_FALSE(info.hasTimeZone);

    // A pattern with an end keeps its own figures: 1 January to 1 February, both included, are 32
    // days. The same info object is filled again on purpose, as values left from the first reading
    // would show.
    a.pattern.noEndDate = false;
    a.pattern.patternEndDate = date(2007, 2, 1);
    a.pattern.occurrences = 32;
    a.hasOrganizerZone = true;
    a.organizerZone = newYork();
    item = readBack(a);
    info.FromItem(*item, getLogger("addin.test"));
    EXPECT_EQ(info.occurrences, 32);
    EXPECT_EQ(info.patternEnd, date(2007, 2, 1));
    EXPECT_TRUE(info.hasTimeZone);
    // Minutes behind UTC, so five hours.
    EXPECT_EQ(info.timeZone.bias, 300);

    // The appointment still carries the organizer's zone, but an item that does not recur must
    // leave no zone behind in info.
    a.recurring = false;
    item = readBack(a);
    info.FromItem(*item, getLogger("addin.test"));
    EXPECT_FALSE(info.recurring);
    EXPECT_FALSE(info.hasTimeZone) << "cleared";
}

// Covers the middle of a week, its first moment and nearly its last. The time of day is dropped, a
// Sunday is its own week's start, and late Saturday the 12th still belongs to the week of the 6th.
TEST_F(RecurrenceRules, TheWeekStartsOnSundayAtMidnight)
{
    EXPECT_EQ(AppointmentXML::WeekStart(date(2026, 12, 16) + 10.0 / 24), date(2026, 12, 13));
    EXPECT_EQ(AppointmentXML::WeekStart(date(2026, 12, 13)), date(2026, 12, 13));
    EXPECT_EQ(AppointmentXML::WeekStart(date(2026, 12, 12) + 0.999), date(2026, 12, 6));
}

}
}
