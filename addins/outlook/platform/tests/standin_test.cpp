/*
 * Checks the file-backed mailbox from both ends, together with the date and time zone arithmetic
 * under it. The mailbox tests write appointments with the driver, open a client on the same path
 * and compare what the item interface gives back, down to the bytes of the recurrence property.
 * The time zone tests need no mailbox and give the rules fixed zones and wall-clock readings. The
 * last test changes the time zone of the whole process and puts it back.
 */
#include "platform/datemath.h"
#include "platform/filemailclient.h"
#include "platform/mailboxdriver.h"
#include "platform/propertysets.h"
#include "platform/tests/mailboxfixture.h"
#include "platform/tests/testzones.h"
#include "platform/timezonerules.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>

namespace wexmar {
namespace {

using StandInTest = MailboxFixture;

// Reads four bytes as a little-endian number, from the highest byte down: 0A 20 00 00 gives
// 0x200A. Bytes past the end count as 0, so a property that is too short fails a comparison
// instead of being read out of bounds.
uint32_t at32(const std::vector<uint8_t>& b, size_t offset)
{
    uint32_t v = 0;
    for (int i = 3; i >= 0; --i)
        v = (v << 8) | (offset + i < b.size() ? b[offset + i] : 0);
    return v;
}

// The tag found for the named property is combined with the binary type before the value is read.
// If either call reports an error the result is empty.
std::vector<uint8_t> recurrenceOf(AppointmentItem& item)
{
    uint32_t tag = 0;
    PropValue value;
    if (item.properties().namedTag(PropertySets::kAppointment, PropertySets::kRecurrence, false, tag) != 0 ||
        item.properties().getProp(tag | PT_BINARY, value) != 0)
        return {};
    return value.bytes;
}

TEST_F(StandInTest, ItemsWrittenByTheDriverReadBackThroughTheInterface)
{
    // This local driver hides the fixture's own; both work on the same path.
    MailboxDriver driver(path);
    driver.setClock(MailboxFixture::at(2026, 12, 17, 8, 0));
    driver.setZone(MailboxFixture::centralEurope());
    driver.setProfileId("profile-1");
    MailboxDriver::Appointment a;
    // The escapes are the UTF-8 bytes of two accented letters; the client must return each as the
    // single UTF-16 unit 00E9.
    a.subject = "Plan \xc3\xa9t\xc3\xa9";
    a.startUtc = MailboxFixture::at(2026, 7, 1, 8, 0);
    a.endUtc = MailboxFixture::at(2026, 7, 1, 9, 30);
    a.busyStatus = 1;
    const std::string id = driver.addAppointment(a);
    ASSERT_FALSE(id.empty());
    const std::string other = driver.addAppointment(a);

    FileMailClient client(path);
    EXPECT_EQ(client.profileId(), "profile-1");
    EXPECT_EQ(client.clock().nowUtc(), MailboxFixture::at(2026, 12, 17, 8, 0));
    EXPECT_EQ(client.appointmentIds(), (std::vector<std::string>{id, other}));
    auto item = client.appointment(id);
    ASSERT_TRUE(item);
    EXPECT_EQ(item->subject(), u"Plan \u00e9t\u00e9");
    EXPECT_EQ(item->busyStatus(), 1);
    EXPECT_FALSE(item->isRecurring());
    // Biases of -60 and -60 minutes put July two hours ahead of UTC, so 08:00 is read back as
    // 10:00.
    EXPECT_EQ(DateMath::secondsFromOle(item->start()), MailboxFixture::at(2026, 7, 1, 10, 0)) << "local summer time";
    EXPECT_EQ(DateMath::secondsFromOle(item->end()), MailboxFixture::at(2026, 7, 1, 11, 30));

    a.subject = "Moved";
    ASSERT_TRUE(driver.changeAppointment(id, a));
    // The client was made before the change, so this also shows that it picks up later writes to
    // the file.
    EXPECT_EQ(client.appointment(id)->subject(), u"Moved");
    ASSERT_TRUE(driver.deleteAppointment(other));
    EXPECT_FALSE(client.appointment(other));
    // Deleting an id that is already gone reports failure.
    EXPECT_FALSE(driver.deleteAppointment(other));
}

TEST_F(StandInTest, UserPropertiesAreSavedWithTheItem)
{
    MailboxDriver driver(path);
    const std::string id = driver.addAppointment(MailboxDriver::Appointment());
    FileMailClient client(path);
    auto item = client.appointment(id);
    item->setUserProperty("ZorbelID", "z-17");
    // A second lookup gives an item without the pending property, so the value lives only in the
    // first object until its properties are saved.
    EXPECT_EQ(client.appointment(id)->userProperty("ZorbelID"), "") << "not saved yet";
    ASSERT_EQ(item->properties().save(), S_OK_RESULT);
    EXPECT_EQ(client.appointment(id)->userProperty("ZorbelID"), "z-17");
}

// The recurrence property as the calendar table's reader takes it apart.
TEST_F(StandInTest, RecurrencePropertyFollowsThePattern)
{
    MailboxDriver driver(path);
    MailboxDriver::Appointment a;
    a.recurring = true;
    // A reference into the appointment: the loop below changes the pattern in place, and each
    // round adds the appointment as a new item with its own id.
    RecurrencePattern& p = a.pattern;
    p.patternStartDate = DateMath::oleDate(2026, 1, 5);
    p.patternEndDate = DateMath::oleDate(2026, 3, 30);
    // Times of day are fractions of a day: 9.5 / 24 is 09:30, or minute 570, and 90 minutes later
    // is minute 660. Both are checked at the end of the loop.
    p.startTime = 9.5 / 24;
    p.duration = 90;
    p.occurrences = 13;

    // One pattern and what its bytes must hold. The period is in minutes for the daily type, so 2
    // days give 2880, in weeks for the weekly one and in months for the others, where a year is
    // 12. The last column is the size of the part that depends on the type, which shifts every
    // field behind it: 0 bytes for daily, 4 for a weekday mask or a day of the month, 8 for a mask
    // plus an instance.
    struct Row
    {
        int type, interval, mask, day, instance, month;
        uint32_t frequency, period;
        size_t x;
    };
    // Weekday masks start with Sunday as bit 0, so 0x0A is Monday and Wednesday, 0x04 with
    // instance 2 the second Tuesday, and 0x10 with instance 4 and month 11 the fourth Thursday of
    // November.
    const Row rows[] = {
        {0, 2, 0, 0, 0, 0, 0x200A, 2880, 0},  {1, 1, 0x0A, 0, 0, 0, 0x200B, 1, 4},
        {2, 1, 0, 15, 0, 0, 0x200C, 1, 4},    {3, 1, 0x04, 0, 2, 0, 0x200C, 1, 8},
        {5, 12, 0, 4, 0, 12, 0x200D, 12, 4},  {6, 12, 0x10, 0, 4, 11, 0x200D, 12, 8},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.type);
        p.recurrenceType = row.type;
        p.interval = row.interval;
        p.dayOfWeekMask = row.mask;
        p.dayOfMonth = row.day;
        p.instance = row.instance;
        p.monthOfYear = row.month;
        const std::string id = driver.addAppointment(a);
        FileMailClient client(path);
        auto item = client.appointment(id);
        ASSERT_TRUE(item->isRecurring());
        const std::vector<uint8_t> b = recurrenceOf(*item);
        const size_t x = row.x;
        EXPECT_EQ(at32(b, 4) & 0xffff, row.frequency);
        EXPECT_EQ(at32(b, 14), row.period);
        if (row.type == 1 || row.type == 3 || row.type == 6) {
            EXPECT_EQ(at32(b, 22), static_cast<uint32_t>(row.mask));
        }
        if (row.type == 2 || row.type == 5) {
            EXPECT_EQ(at32(b, 22), static_cast<uint32_t>(row.day));
        }
        if (x == 8) {
            EXPECT_EQ(at32(b, 26), static_cast<uint32_t>(row.instance));
        }
        // With a 4-byte part the end type starts at byte 26, and its second byte, 0x20, falls on
        // byte 27. In the 8-byte form bytes 26 to 29 hold the instance, a small number whose
        // second byte is 0. Byte 27 thus tells the two forms apart.
        if (row.type == 2 || row.type == 5) {
            EXPECT_EQ(b[27], 0x20) << "the 4-byte form";
        }
        if (row.type == 3 || row.type == 6) {
            EXPECT_NE(b[27], 0x20) << "the Nth form";
        }
        if (row.month == 12) {
            // The minutes from 1 January to 1 December of a year without a leap day: the eleven
            // months before have 334 days.
            EXPECT_EQ(at32(b, 10), 334u * 1440);
        }
        EXPECT_EQ(b[22 + x], 0x21) << "ends by date";
        EXPECT_EQ(at32(b, 26 + x), 13u);
        EXPECT_EQ(at32(b, 34 + x), 0u) << "no exceptions";
        // Dates are stored as minutes since 1 January 1601. 5 January 2026 is day 155232, which
        // gives 223534080 and fits 32 bits.
        const uint32_t startDay = static_cast<uint32_t>((DateMath::daysFromCivil(2026, 1, 5) -
                                                         DateMath::daysFromCivil(1601, 1, 1)) * 1440);
        EXPECT_EQ(at32(b, 42 + x), startDay);
        // 30 March is 84 days, or twelve weeks, after 5 January; counting both ends that makes the
        // 13 weekly dates given as occurrences.
        EXPECT_EQ(at32(b, 46 + x), startDay + 84u * 1440);
        EXPECT_EQ(at32(b, 58 + x), 570u);
        EXPECT_EQ(at32(b, 62 + x), 660u);
        const RecurrencePattern back = item->recurrencePattern();
        EXPECT_EQ(back.recurrenceType, row.type);
        EXPECT_EQ(back.dayOfWeekMask, row.mask);
    }
}

TEST_F(StandInTest, ExceptionsAreCountedInTheRecurrenceProperty)
{
    MailboxDriver driver(path);
    MailboxDriver::Appointment a;
    a.subject = "Daily";
    a.recurring = true;
    a.pattern.recurrenceType = 0;
    a.pattern.interval = 1;
    a.pattern.noEndDate = true;
    a.pattern.occurrences = 183;
    a.pattern.patternStartDate = DateMath::oleDate(2026, 1, 5);
    MailboxDriver::Changed deleted;
    deleted.originalDate = DateMath::oleDate(2026, 1, 6);
    deleted.deleted = true;
    MailboxDriver::Changed moved;
    moved.originalDate = DateMath::oleDate(2026, 1, 7);
    moved.startUtc = MailboxFixture::at(2026, 1, 7, 15, 0);
    moved.endUtc = MailboxFixture::at(2026, 1, 7, 16, 0);
    moved.subject = "Later";
    a.exceptions = {deleted, moved};
    const std::string id = driver.addAppointment(a);

    FileMailClient client(path);
    auto item = client.appointment(id);
    const std::vector<uint8_t> b = recurrenceOf(*item);
    // A daily pattern has no part of its own, so the offsets are those of the loop above with a
    // shift of 0.
    EXPECT_EQ(b[22], 0x23) << "never ends";
    // The moved occurrence counts here as well as the deleted one.
    EXPECT_EQ(at32(b, 34), 2u);
    const RecurrencePattern p = item->recurrencePattern();
    ASSERT_EQ(p.exceptions.size(), 2u);
    EXPECT_TRUE(p.exceptions[0].deleted);
    // A deleted occurrence has no item, so callers must look at the flag or the pointer before
    // using it.
    EXPECT_FALSE(p.exceptions[0].item);
    ASSERT_TRUE(p.exceptions[1].item);
    EXPECT_EQ(p.exceptions[1].item->subject(), u"Later");
    // No zone was set on this driver, so the expected value goes through the client's own clock
    // and holds in whichever zone that clock uses.
    EXPECT_EQ(DateMath::secondsFromOle(p.exceptions[1].item->start()),
              client.clock().utcToLocal(MailboxFixture::at(2026, 1, 7, 15, 0)));
    EXPECT_NE(p.exceptions[1].item->properties().save(), S_OK_RESULT) << "no place of its own";
}

TEST(TimeZoneRules, DaylightSavingEdges)
{
    const TimeZoneRules zone(MailboxFixture::centralEurope());
    struct Row
    {
        int64_t local, utc;
    };
    const Row rows[] = {
        {MailboxFixture::at(2026, 1, 15, 12, 0), MailboxFixture::at(2026, 1, 15, 11, 0)},
        {MailboxFixture::at(2026, 7, 15, 12, 0), MailboxFixture::at(2026, 7, 15, 10, 0)},
        // 29 March 2026, 02:30 does not exist: it lands half an hour after the gap.
        {MailboxFixture::at(2026, 3, 29, 2, 30), MailboxFixture::at(2026, 3, 29, 1, 30)},
        {MailboxFixture::at(2026, 3, 29, 3, 0), MailboxFixture::at(2026, 3, 29, 1, 0)},
        // 25 October 2026, 02:30 occurs twice: the first, in summer time.
        {MailboxFixture::at(2026, 10, 25, 2, 30), MailboxFixture::at(2026, 10, 25, 0, 30)},
        {MailboxFixture::at(2026, 10, 25, 3, 30), MailboxFixture::at(2026, 10, 25, 2, 30)},
    };
    for (const Row& row : rows) {
        // The gap case traced: 02:30 read as summer time is 00:30 UTC, before the switch at 01:00
        // UTC, so it is rejected. Read as standard time it is 01:30 UTC, which the clock shows as
        // 03:30.
        EXPECT_EQ(zone.localToUtc(row.local), row.utc) << row.local;
    }
    // Both switches fall at 01:00 UTC. The minute before and the minute itself show the clock jump
    // from 01:59 to 03:00 in March and fall from 02:59 to 02:00 in October.
    EXPECT_EQ(zone.utcToLocal(MailboxFixture::at(2026, 3, 29, 0, 59)), MailboxFixture::at(2026, 3, 29, 1, 59));
    EXPECT_EQ(zone.utcToLocal(MailboxFixture::at(2026, 3, 29, 1, 0)), MailboxFixture::at(2026, 3, 29, 3, 0));
    EXPECT_EQ(zone.utcToLocal(MailboxFixture::at(2026, 10, 25, 0, 59)), MailboxFixture::at(2026, 10, 25, 2, 59));
    EXPECT_EQ(zone.utcToLocal(MailboxFixture::at(2026, 10, 25, 1, 0)), MailboxFixture::at(2026, 10, 25, 2, 0));

    TimeZoneInfo plain;
    // Bias is UTC minus local time in minutes, so 300 turns 12:00 UTC into 07:00, in July too as
    // no transition is set.
    plain.bias = 300;
    EXPECT_EQ(TimeZoneRules(plain).utcToLocal(MailboxFixture::at(2026, 7, 1, 12)), MailboxFixture::at(2026, 7, 1, 7));
}

TEST(TimeZoneRules, SouthernZonesHaveDaylightAroundTheYearsEnd)
{
    // Standard time starts on the first Sunday of April and summer time on the first Sunday of
    // October. The start lies after the end within a year, so January must count as summer (ten
    // hours plus one) and July as standard.
    const TimeZoneRules zone(testzones::zoneWithSummerTime(-600, 4, 1, 3, 10, 1, 2));
    EXPECT_EQ(zone.utcToLocal(MailboxFixture::at(2026, 1, 1, 0)), MailboxFixture::at(2026, 1, 1, 11));
    EXPECT_EQ(zone.utcToLocal(MailboxFixture::at(2026, 7, 1, 0)), MailboxFixture::at(2026, 7, 1, 10));
}

TEST(TimeZoneRules, BiasesOfAnyZoneStructureAddUpWithoutOverflow)
{
    struct Row { int32_t bias, standardBias; int64_t utcOfZero; };
    // The first two biases add up to 3583611823, beyond a signed 32-bit integer, and the second
    // pair goes as far below its range. The sum and the factor of 60 therefore need 64 bits.
    const Row rows[] = {
        {1596993870, 1986617953, 60LL * (1596993870LL + 1986617953LL)},
        {INT32_MIN, INT32_MIN, 60LL * 2 * INT32_MIN},
        {300, 0, 18000},
    };
    for (const Row& row : rows) {
        TimeZoneInfo zone;
        zone.bias = row.bias;
        zone.standardBias = row.standardBias;
        EXPECT_EQ(TimeZoneRules(zone).localToUtc(0), row.utcOfZero) << row.bias;
        EXPECT_EQ(TimeZoneRules(zone).utcToLocal(row.utcOfZero), 0) << row.bias;
    }
}

TEST(TimeZoneRules, BrokenTransitionsCountAsNoneOrAsTheLastWeekday)
{
    struct Row { uint16_t month, day; int64_t localNoon; int64_t utc; };
    const Row rows[] = {
        // A month outside the year: standard time all year.
        {13, 1, MailboxFixture::at(2026, 7, 15, 12), MailboxFixture::at(2026, 7, 15, 11)},
        // The 65535th Sunday of the month is its last.
        {3, 65535, MailboxFixture::at(2026, 7, 15, 12), MailboxFixture::at(2026, 7, 15, 10)},
    };
    for (const Row& row : rows) {
        // Only the start of summer time is altered. The October end stays valid, so a month of 13
        // alone must be enough to switch summer time off.
        TimeZoneInfo zone = MailboxFixture::centralEurope();
        zone.daylightDate.month = row.month;
        zone.daylightDate.day = row.day;
        EXPECT_EQ(TimeZoneRules(zone).localToUtc(row.localNoon), row.utc) << row.month << "/" << row.day;
    }
}

TEST(DateMath, AutomationDates)
{
    // Automation dates count days from 30 December 1899, which puts 1 January 1970 at 25569.
    EXPECT_EQ(DateMath::oleDate(1899, 12, 30), 0.0);
    EXPECT_EQ(DateMath::oleDate(1970, 1, 1), 25569.0);
    EXPECT_EQ(DateMath::weekday(DateMath::oleDate(2026, 12, 13)), 1) << "a Sunday";
    EXPECT_EQ(DateMath::oleDate(2027, 2, 29), DateMath::oleDate(2027, 3, 1)) << "runs into March";
    EXPECT_EQ(DateMath::midnight(DateMath::oleDate(2026, 5, 1) + 0.75), DateMath::oleDate(2026, 5, 1));
    EXPECT_EQ(DateMath::daysInMonth(2028, 2), 29);
    // A century year is a leap year only when 400 divides it, so 2100 has no 29 February.
    EXPECT_EQ(DateMath::daysInMonth(2100, 2), 28);
}

}
}

namespace wexmar {
namespace {

// Without a zone of the driver, the machine's zone is the process's (tzdata).
TEST_F(StandInTest, WithoutADriversZoneTheProcesssZoneIsTheMachines)
{
    const char* old = std::getenv("TZ");
    // The value is copied before setenv, which may invalidate the pointer. Afterwards the pointer
    // only tells whether the variable was set at all, as an empty value differs from none.
    const std::string saved = old ? old : "";
    ::setenv("TZ", "America/New_York", 1);
    ::tzset();
    // A zone is set first so that useProcessZone has one to drop: were it still in force, 12:00
    // UTC in July would read 14:00 and not 08:00.
    driver->setZone(centralEurope());
    driver->useProcessZone();
    FileMailClient client(path);
    EXPECT_EQ(client.clock().utcToLocal(at(2026, 7, 1, 12)), at(2026, 7, 1, 8));
    EXPECT_EQ(client.clock().utcToLocal(at(2026, 12, 1, 12)), at(2026, 12, 1, 7));
    EXPECT_EQ(client.clock().localToUtc(at(2026, 12, 1, 7)), at(2026, 12, 1, 12));
    // The variable belongs to the whole process, so it is restored for the tests that follow. The
    // checks above are EXPECTs, which go on after a failure and so still reach this point.
    if (old)
        ::setenv("TZ", saved.c_str(), 1);
    else
        ::unsetenv("TZ");
    ::tzset();
}

}
}
