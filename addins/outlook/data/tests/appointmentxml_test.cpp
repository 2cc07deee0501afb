/*
 * Pins down how AppointmentXML turns one appointment into calendar events: the split at midnight,
 * the window of a series, changed occurrences, time zones, daylight saving and the limits on dates
 * and counts. Most tests build an appointment with single() or recurring(), let convert() store
 * it, read it back and convert it, and compare the resulting Event values. The clock and zone set
 * on the driver decide the window, so a test that needs another window sets them before it
 * converts.
 */
#include "data/appointmentxml.h"
#include "data/recurrenceblobreader.h"
#include "data/recurrenceinfo.h"
#include "platform/tests/mailboxfixture.h"

#include "host/utilities.h"
#include "platform/propertysets.h"
#include "tlogcapture.h"

namespace wexmar {
namespace {

// A plain copy of the fields under test, so the results outlive the event list that convert()
// builds.
struct Event
{
    std::string id, src;
    int64_t start, end;
    std::string busy, summary;
};

// The machine is in Central Europe and its clock reads Wednesday 16 December
// 2026, 10:00 local: the window starts on Sunday 13 December at 00:00.
class Conversion : public MailboxFixture
{
protected:
    void SetUp() override
    {
        MailboxFixture::SetUp();
        driver->setZone(centralEurope());
        driver->setClock(at(2026, 12, 16, 9, 0));
    }

    // Reads the item back as the object-model reader does and converts it.
    std::vector<Event> convert(const MailboxDriver::Appointment& a, const std::string& idBase = "Z",
                               const std::string& sourceId = "S")
    {
        auto item = readBack(a);
        RecurrenceInfo info;
        info.FromItem(*item, getLogger("addin.test"));
        FileTime start = 0, end = 0;
        Utilities::GetNamedTimeProperty(item->properties(), PropertySets::kAppointment, PropertySets::kStartWhole,
                                        start);
        Utilities::GetNamedTimeProperty(item->properties(), PropertySets::kAppointment, PropertySets::kEndWhole, end);
        // Kept in a local because the converter gets a pointer to its exceptions, which must stay
        // valid while it runs.
        const RecurrencePattern pattern = item->recurrencePattern();
        TCalendarEventList list("Events", "Event");
        // The constructor does the whole conversion, so a temporary is enough and the list is
        // complete after this statement. The exceptions are passed for a series only; a single
        // appointment gets a null pointer.
        AppointmentXML(list, start, end, idBase, sourceId, Utilities::UTF16ToUTF8(item->subject()),
                       item->busyStatus(), info, info.recurring ? &pattern.exceptions : nullptr, client->clock());
        std::vector<Event> out;
        for (size_t i = 0; i < list.size(); ++i) {
            TCalendarEvent& e = list.at(i);
            out.push_back({e.eventID.get(), e.srcID.get(), e.dtStart.get(), e.dtEnd.get(),
                           ::BusyStatusString(e.busyStatus.get()),
                           e.summary.isPresent() ? e.summary.value().get() : "(none)"});
        }
        return out;
    }
    // A single appointment between two local times of December 2026 (UTC+1).
    static MailboxDriver::Appointment single(int64_t localStart, int64_t localEnd)
    {
        MailboxDriver::Appointment a;
        a.subject = "Single";
        a.startUtc = localStart - 3600;
        a.endUtc = localEnd - 3600;
        return a;
    }
    // Makes an endless series; startHour is a clock hour, so 2.5 is 02:30. Weekday mask, instance,
    // day and month are left to the tests whose type needs them.
    static MailboxDriver::Appointment recurring(int type, int interval, double start, double startHour,
                                                int minutes)
    {
        MailboxDriver::Appointment a;
        a.subject = "Series";
        a.recurring = true;
        a.pattern.recurrenceType = type;
        a.pattern.interval = interval;
        a.pattern.patternStartDate = start;
        a.pattern.startTime = startHour / 24;
        a.pattern.duration = minutes;
        a.pattern.noEndDate = true;
        return a;
    }
    static MailboxDriver::Appointment ending(MailboxDriver::Appointment a, double end, int occurrences)
    {
        a.pattern.noEndDate = false;
        a.pattern.patternEndDate = end;
        a.pattern.occurrences = occurrences;
        return a;
    }
    // Drops ids and texts for the tests that are about times alone.
    static std::vector<std::pair<int64_t, int64_t>> times(const std::vector<Event>& events)
    {
        std::vector<std::pair<int64_t, int64_t>> out;
        for (const Event& e : events)
            out.emplace_back(e.start, e.end);
        return out;
    }
    // UTC of a local time in winter.
    static int64_t winter(int y, int m, int d, int h = 0, int min = 0) { return at(y, m, d, h, min) - 3600; }
};

TEST_F(Conversion, SingleAppointmentsAreSplitByDay)
{
    struct Row
    {
        const char* name;
        int64_t start, end;
        std::vector<std::pair<int64_t, int64_t>> pieces;
    };
    // A day's piece ends at 23:59 and the next starts at 00:00. An appointment that ends exactly
    // at midnight therefore leaves a piece of no length on the following day, as the all-day row
    // shows.
    const Row rows[] = {
        {"10:00 to 11:00", at(2026, 12, 16, 10), at(2026, 12, 16, 11),
         {{winter(2026, 12, 16, 10), winter(2026, 12, 16, 11)}}},
        {"Monday 22:00 to Tuesday 02:00", at(2026, 12, 14, 22), at(2026, 12, 15, 2),
         {{winter(2026, 12, 14, 22), winter(2026, 12, 14, 23, 59)}, {winter(2026, 12, 15), winter(2026, 12, 15, 2)}}},
        {"all day Monday", at(2026, 12, 14), at(2026, 12, 15),
         {{winter(2026, 12, 14), winter(2026, 12, 14, 23, 59)}, {winter(2026, 12, 15), winter(2026, 12, 15)}}},
        {"Monday 09:00 to Wednesday 17:00", at(2026, 12, 14, 9), at(2026, 12, 16, 17),
         {{winter(2026, 12, 14, 9), winter(2026, 12, 14, 23, 59)},
          {winter(2026, 12, 15), winter(2026, 12, 15, 23, 59)},
          {winter(2026, 12, 16), winter(2026, 12, 16, 17)}}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(times(convert(single(row.start, row.end))), row.pieces);
    }
}

TEST_F(Conversion, IdsSummariesAndBusyStatus)
{
    const auto threeDays = single(at(2026, 12, 14, 9), at(2026, 12, 16, 17));
    std::vector<Event> events = convert(threeDays);
    ASSERT_EQ(events.size(), 3u);
    // The first piece carries the bare id and the later ones a running number from 1.
    EXPECT_EQ(events[0].id, "Z");
    EXPECT_EQ(events[1].id, "Z1");
    EXPECT_EQ(events[2].id, "Z2");
    EXPECT_EQ(events[2].src, "S");

    // Without an id base, the source id takes its place and gets the same numbers: the second
    // piece is the source id with a 1 behind it.
    events = convert(threeDays, "", "040000008200E000");
    ASSERT_EQ(events.size(), 3u);
    EXPECT_EQ(events[0].id, "040000008200E000");
    EXPECT_EQ(events[1].id, "040000008200E0001");
    EXPECT_EQ(events[2].id, "040000008200E0002");

    auto lines = single(at(2026, 12, 16, 10), at(2026, 12, 16, 11));
    lines.subject = "one\ntwo\r\nthree\n";
    events = convert(lines);
    ASSERT_EQ(events.size(), 1u);
    // Only the line feeds go; the carriage return before the second one stays.
    EXPECT_EQ(events[0].summary, "onetwo\rthree");

    // 0 gives F and 1 gives T; the other values tried, up to the undefined 7, give B.
    const std::pair<int, const char*> busy[] = {{0, "F"}, {1, "T"}, {2, "B"}, {3, "B"}, {7, "B"}};
    for (const auto& row : busy) {
        auto a = single(at(2026, 12, 16, 10), at(2026, 12, 16, 11));
        a.busyStatus = row.first;
        events = convert(a);
        ASSERT_EQ(events.size(), 1u);
        EXPECT_EQ(events[0].busy, row.second) << row.first;
    }

    // An appointment without times (the property missing) gives no event.
    TLogCapture log("addin.apptxml");
    TCalendarEventList list("Events", "Event");
    AppointmentXML(list, 0, 0, "Z", "S", "x", 2, RecurrenceInfo(), nullptr, client->clock());
    EXPECT_EQ(list.size(), 0u);
    EXPECT_TRUE(log.contains("No start/end date and no appointment item provided.", "ERROR"));
}

TEST_F(Conversion, TheWindowsEnds)
{
    // Daily since a year ago: from this Sunday to 183 days after it.
    std::vector<Event> events = convert(recurring(0, 1, date(2025, 12, 1), 9, 60));
    // The start day and 183 days after it make 184 occurrences. The last is on 14 June 2027 and,
    // as the first has no number, its id ends in 183.
    ASSERT_EQ(events.size(), 184u);
    EXPECT_EQ(events.front().start, winter(2026, 12, 13, 9));
    // 09:00 local is 07:00 UTC in June, so the offset is taken for each date and not once for the
    // series.
    EXPECT_EQ(events.back().start, at(2027, 6, 14, 9) - 7200) << "summer time";
    EXPECT_EQ(events.back().id, "Z183");

    // Yearly: the next 366 days, both ends included.
    auto yearly = recurring(5, 12, date(2020, 12, 14), 9, 60);
    yearly.pattern.dayOfMonth = 14;
    yearly.pattern.monthOfYear = 12;
    events = convert(yearly);
    // 366 days after 13 December 2026 is 14 December 2027, so the second occurrence falls on the
    // very last day of the window.
    EXPECT_EQ(times(events), (std::vector<std::pair<int64_t, int64_t>>{
                                 {winter(2026, 12, 14, 9), winter(2026, 12, 14, 10)},
                                 {winter(2027, 12, 14, 9), winter(2027, 12, 14, 10)}}));

    // The year-Nth type looks a whole year ahead too.
    auto thanksgiving = recurring(6, 12, date(2020, 11, 26), 12, 60);
    thanksgiving.pattern.dayOfWeekMask = 16;
    thanksgiving.pattern.instance = 4;
    thanksgiving.pattern.monthOfYear = 11;
    events = convert(thanksgiving);
    ASSERT_EQ(events.size(), 1u);
    // The fourth Thursday of November 2027, 347 days after the window's start and so well beyond
    // the 183 days of a daily series. The one of 2026 was before the window.
    EXPECT_EQ(events[0].start, winter(2027, 11, 25, 12));

    // A weekly pattern ending by date stops there.
    auto weekly = ending(recurring(1, 1, date(2026, 11, 4), 9, 60), date(2027, 1, 6), 10);
    weekly.pattern.dayOfWeekMask = 8;
    // The ten Wednesdays run from 4 November to 6 January; those inside the window are 16, 23 and
    // 30 December and 6 January.
    EXPECT_EQ(convert(weekly).size(), 4u);

    // A first occurrence beyond the window gives nothing.
    EXPECT_TRUE(convert(recurring(0, 1, date(2027, 6, 15), 9, 60)).empty());
    // 14 June is the last day of the window, so starting one day earlier makes the difference
    // between one event and none.
    EXPECT_EQ(convert(recurring(0, 1, date(2027, 6, 14), 9, 60)).size(), 1u);
}

TEST_F(Conversion, DeletedAndChangedOccurrences)
{
    // Five days, 13 to 17 December, of which the 14th is deleted and the 15th moved from 09:00 to
    // 18:00.
    auto a = ending(recurring(0, 1, date(2026, 12, 13), 9, 60), date(2026, 12, 17), 5);
    MailboxDriver::Changed deleted;
    deleted.originalDate = date(2026, 12, 14);
    deleted.deleted = true;
    MailboxDriver::Changed moved;
    moved.originalDate = date(2026, 12, 15);
    moved.startUtc = winter(2026, 12, 15, 18);
    moved.endUtc = winter(2026, 12, 15, 19);
    moved.subject = "Moved\nlater";
    a.exceptions = {deleted, moved};
    const std::vector<Event> events = convert(a);
    ASSERT_EQ(events.size(), 4u);
    EXPECT_EQ(events[0].start, winter(2026, 12, 13, 9));
    EXPECT_EQ(events[1].start, winter(2026, 12, 15, 18));
    EXPECT_EQ(events[1].summary, "Movedlater");
    // The deleted occurrence uses up no number, so the moved one is the second event and gets 1.
    EXPECT_EQ(events[1].id, "Z1");
    EXPECT_EQ(events[2].start, winter(2026, 12, 16, 9));
    // The changed subject belongs to its own occurrence; the next one has the subject of the
    // series again.
    EXPECT_EQ(events[2].summary, "Series");
    EXPECT_EQ(events[3].start, winter(2026, 12, 17, 9));
}

TEST_F(Conversion, AnOccurrenceMovedIntoTheWindowIsShown)
{
    // The only occurrence is due on 5 December, before the window, so an event can come from the
    // exception alone.
    auto a = ending(recurring(0, 7, date(2026, 12, 5), 9, 60), date(2026, 12, 5), 1);
    MailboxDriver::Changed moved;
    moved.originalDate = date(2026, 12, 5);
    moved.startUtc = winter(2026, 12, 16, 20);
    moved.endUtc = winter(2026, 12, 16, 21);
    moved.subject = "Moved in";
    a.exceptions = {moved};
    std::vector<Event> events = convert(a);
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].start, winter(2026, 12, 16, 20));
    EXPECT_EQ(events[0].summary, "Moved in");

    // 6 December is before the window too: the day it was moved to counts, not the mere fact of a
    // change.
    a.exceptions[0].startUtc = winter(2026, 12, 6, 20);
    a.exceptions[0].endUtc = winter(2026, 12, 6, 21);
    EXPECT_TRUE(convert(a).empty()) << "moved to another day outside the window";
}

TEST_F(Conversion, OrganisersZoneToTheMachinesZone)
{
    auto a = ending(recurring(0, 1, date(2026, 12, 16), 9, 60), date(2026, 12, 16), 1);
    std::vector<Event> events = convert(a);
    ASSERT_EQ(events.size(), 1u);
    // 09:00 is taken in the machine's zone and gives 08:00 UTC.
    EXPECT_EQ(events[0].start, winter(2026, 12, 16, 9)) << "no zone structure: local times";

    a.hasOrganizerZone = true;
    a.organizerZone = newYork();
    events = convert(a);
    ASSERT_EQ(events.size(), 1u);
    // New York is at UTC-5 in December, so 09:00 there is 14:00 UTC, or 15:00 on the machine.
    EXPECT_EQ(events[0].start, at(2026, 12, 16, 14)) << "09:00 in New York";
    EXPECT_EQ(events[0].end, at(2026, 12, 16, 15));
}

TEST_F(Conversion, AnOccurrenceOnADaylightSavingChangeKeepsItsDuration)
{
    // Here the clocks go from 02:00 to 03:00 on 28 March 2027 and from 03:00
    // back to 02:00 on 31 October 2027. A local time in the gap reads as
    // standard time; one that occurs twice is the first.
    struct Row
    {
        const char* name;
        int64_t now;
        double day, hour;
        int minutes;
        int64_t start, end;
    };
    // The end has to be the start in UTC plus the duration. Worked out from the clock, 02:30 plus
    // 30 minutes in the gap would be 03:00 summer time, which is 01:00 UTC and before the start at
    // 01:30 UTC.
    const Row rows[] = {
        {"02:30 in the gap for 30 minutes", at(2027, 3, 20), date(2027, 3, 28), 2.5, 30,
         at(2027, 3, 28, 1, 30), at(2027, 3, 28, 2)},
        {"02:30 in the gap for an hour", at(2027, 3, 20), date(2027, 3, 28), 2.5, 60,
         at(2027, 3, 28, 1, 30), at(2027, 3, 28, 2, 30)},
        {"01:00 over the gap for three hours", at(2027, 3, 20), date(2027, 3, 28), 1, 180,
         at(2027, 3, 28), at(2027, 3, 28, 3)},
        {"the day before the gap", at(2027, 3, 20), date(2027, 3, 27), 2.5, 30,
         at(2027, 3, 27, 1, 30), at(2027, 3, 27, 2)},
        {"02:30 twice for an hour", at(2027, 10, 20), date(2027, 10, 31), 2.5, 60,
         at(2027, 10, 31, 0, 30), at(2027, 10, 31, 1, 30)},
        {"01:30 over the overlap for two hours", at(2027, 10, 20), date(2027, 10, 31), 1.5, 120,
         at(2027, 10, 30, 23, 30), at(2027, 10, 31, 1, 30)},
        {"the day after the overlap", at(2027, 10, 20), date(2027, 11, 1), 2.5, 60,
         at(2027, 11, 1, 1, 30), at(2027, 11, 1, 2, 30)},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // Moves the window to the change being tested; from December 2026 the dates in October
        // would be out of reach.
        driver->setClock(row.now);
        const auto a = ending(recurring(0, 1, row.day, row.hour, row.minutes), row.day, 1);
        EXPECT_EQ(times(convert(a)), (std::vector<std::pair<int64_t, int64_t>>{{row.start, row.end}}));
    }

    // A single appointment from 02:30 summer time to 02:30 standard time is the hour it is.
    driver->setClock(at(2027, 10, 20));
    // Both ends read 02:30 on the clock, so only their UTC values tell them apart.
    MailboxDriver::Appointment once;
    once.startUtc = at(2027, 10, 31, 0, 30);
    once.endUtc = at(2027, 10, 31, 1, 30);
    EXPECT_EQ(times(convert(once)), (std::vector<std::pair<int64_t, int64_t>>{{once.startUtc, once.endUtc}}));
}

TEST_F(Conversion, LeapDays)
{
    auto leap = recurring(5, 12, date(2024, 2, 29), 9, 60);
    leap.pattern.dayOfMonth = 29;
    leap.pattern.monthOfYear = 2;
    // The window ends on 14 December 2027, and the series does not fall back to 28 February or 1
    // March.
    EXPECT_TRUE(convert(leap).empty()) << "no 29 February within the year";
    // A year later the window reaches into 2028, which has the day.
    driver->setClock(at(2027, 12, 16, 9));
    const std::vector<Event> events = convert(leap);
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].start, winter(2028, 2, 29, 9));
}

TEST_F(Conversion, PiecesOutside1970To2038AreSkipped)
{
    // A zone without offset, so that local days and UTC days coincide at the limits.
    driver->setZone(TimeZoneInfo());
    TLogCapture log("addin.apptxml");
    MailboxDriver::Appointment a;
    a.subject = "Edge";
    a.startUtc = at(1969, 12, 31, 20);
    a.endUtc = at(1970, 1, 1, 10);
    std::vector<Event> events = convert(a);
    ASSERT_EQ(events.size(), 1u);
    // The piece of 31 December 1969 is dropped and the one starting at 0, midnight of 1 January
    // 1970, is kept.
    EXPECT_EQ(events[0].start, 0);
    EXPECT_EQ(events[0].end, at(1970, 1, 1, 10));
    // The dropped piece uses up no number, so the first one kept still has the bare id.
    EXPECT_EQ(events[0].id, "Z");
    EXPECT_TRUE(log.contains("1970 to 2038", "WARN"));

    a.startUtc = at(2038, 1, 18, 22);
    a.endUtc = at(2038, 1, 20, 2);
    events = convert(a);
    // 2147483647 seconds are reached on 19 January 2038 at 03:14:07 UTC. The piece of the 19th
    // starts before that but ends after it and is dropped whole, which leaves the 18th.
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].start, at(2038, 1, 18, 22));
}

TEST_F(Conversion, AnAppointmentOverCenturiesKeepsOnlyItsDaysFrom1970To2038)
{
    driver->setZone(TimeZoneInfo());
    struct Row { const char* name; int64_t start, end; size_t count; int64_t firstStart, lastEnd; };
    // The days from 1 January 1970 to 18 January 2038 are 24855, one piece each. The other two
    // rows lie wholly after or before that range and give nothing.
    const Row rows[] = {
        {"1700 to the year 30000", at(1700, 1, 1), at(30000, 1, 1), 24855, 0, at(2038, 1, 18, 23, 59)},
        {"the year 2500 to the year 30000", at(2500, 1, 1), at(30000, 1, 1), 0, 0, 0},
        {"1700 to 1900", at(1700, 1, 1), at(1900, 1, 1), 0, 0, 0},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        MailboxDriver::Appointment a;
        a.subject = "Long";
        a.startUtc = row.start;
        a.endUtc = row.end;
        const std::vector<Event> events = convert(a);
        ASSERT_EQ(events.size(), row.count);
        if (!events.empty()) {
            EXPECT_EQ(events.front().start, row.firstStart);
            EXPECT_EQ(events.back().end, row.lastEnd);
        }
    }
}

TEST_F(Conversion, ASeriesGivesNoMorePiecesThanTheDaysFrom1970To2038)
{
    // Every day of the window starts an occurrence lasting fifty years.
    const int fiftyYears = 50 * 366 * 1440;
    const std::vector<Event> events = convert(recurring(0, 1, date(2026, 12, 1), 9, fiftyYears));
    // Exactly the limit: the expansion stops there although more pieces are due.
    ASSERT_EQ(events.size(), static_cast<size_t>(AppointmentXML::kMostEvents));
    EXPECT_EQ(events.front().start, winter(2026, 12, 13, 9));
    // Midnight, not 09:00: this is the second day of the first occurrence. Pieces are added
    // occurrence by occurrence.
    EXPECT_EQ(events[1].start, winter(2026, 12, 14));
}

// An input found by fuzzing that kept the expansion busy for many seconds:
// the recurrence blob of a series by weekday every 1.6 billion months, with the organiser's and the machine's zone structures, laid out
// as the fuzz target reads it.
TEST_F(Conversion, ABlobClaimingAHugeIntervalYieldsABoundedResult)
{
    const std::string hex =
        "0700a80fac217edc010010d40d2a7edc012c01000000000000c4ffffff000000000b0000000100020000000000000000000000"
        "03000000020002000000000000002c01000000000000c4ff0006000000000b0000000100020000000000000000"
        "9d00007060000000000200000000000000043504300c200300349d00007468726f7761626c6570600000000000000000000200"
        "0000000000000200000000";
    std::vector<uint8_t> input;
    for (size_t i = 0; i + 1 < hex.size(); i += 2)
        input.push_back(static_cast<uint8_t>(std::stoul(hex.substr(i, 2), nullptr, 16)));
    // The fixed offsets below rely on this length: two times at 1 and 9, two zone structures of 48
    // bytes at 17 and 65, and the blob from 113 to the end.
    ASSERT_EQ(input.size(), 158u);
    const auto fileTime = [&](size_t at) {
        FileTime t = 0;
        for (size_t i = 0; i < 8; ++i)
            t |= static_cast<FileTime>(input[at + i]) << (8 * i);
        return t;
    };
    TimeZoneInfo organiser, machine;
    ASSERT_TRUE(Utilities::ParseTimeZoneStruct(&input[17], 48, organiser));
    // Not asserted, as the clock takes the result together with the zone.
    const bool machineZone = Utilities::ParseTimeZoneStruct(&input[65], 48, machine);
    StandInClock clock(1767225600, machineZone, machine);
    // Only 45 bytes. The reader takes what lies beyond as 0, including the start date, which for
    // an Nth pattern is at offset 50; hence the start in 1601.
    const std::vector<uint8_t> blob(input.begin() + 113, input.end());
    const RecurrenceBlobReader reader(blob);
    RecurrenceInfo info;
    // Read leaves this flag and the zone fields alone, so the test sets them itself.
    info.recurring = true;
    // Read is meant for blobs without exceptions, so this is checked first.
    ASSERT_FALSE(reader.HasExceptions());
    reader.Read(info, info.logger);
    info.timeZone = organiser;
    info.hasTimeZone = true;
    ASSERT_EQ(info.type, 3) << "monthly by weekday";
    // Added to a month, such an interval leads more than 80 million years ahead.
    ASSERT_GT(info.interval, 1000000000);

    TCalendarEventList events("Events", "Event");
    // Named, unlike in convert(), because NextOccurrence is asked afterwards.
    AppointmentXML converter(events, fileTime(1), fileTime(9), "id", "source", "subject", 2, info, nullptr, clock);
    // Its series began in 1601; its next month lies past the year 9999.
    EXPECT_EQ(events.size(), 0u);
    // 0 stands for no further occurrence.
    EXPECT_EQ(converter.NextOccurrence(date(2026, 12, 13)), 0);
}

}
}
