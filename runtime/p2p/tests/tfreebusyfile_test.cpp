/*
 * Checks the free/busy data of an account and its contacts: the calendar text written, the periods
 * read back, the import into FreeBusyTbl and the time of the last update. The database tests share
 * a fixture that pins the time zone, fills the table with rows, calls a TFreeBusyFile and reads
 * the table back with its own SELECT. A TFreeBusyFile built without a contact works on the rows of
 * the contact LOCAL. These objects are temporaries, so whatever a later call sees must have been
 * kept outside them. The last two tests need no database, as they pass text to static functions
 * and look at the results and the log.
 */
#include "p2p/tfreebusyfile.h"
#include "p2p/tfreebusyfile_impl.h"

#include "common/truntimesettings.h"
#include "freebusyrows.h"
#include "tlogcapture.h"
#include "tuserdatabasefixture.h"
#include "xml/tcontact.h"
#include "xml/tserialxml.h"
#include "xml/tstatusentryxml.h"
#include "xml/txmldoc.h"
#include "xml/txmlfilestorage.h"

#include <libical/ical.h>

#include <algorithm>
#include <cstdlib>
#include <ctime>
#include <thread>

namespace {

// Takes start and end in seconds and stores them as microseconds, hence the factor 1000000. The
// source id gets the prefix "src-", so a test can tell it from an id that the import wrote.
TCalendarEvent event(const std::string& id, const std::string& contact, int64_t start, int64_t end,
                     TBusyStatus status)
{
    TCalendarEvent e;
    e.eventID = id;
    e.contactID = contact;
    e.srcID = "src-" + id;
    e.dtStart.set(TTimestamp(start * 1000000));
    e.dtEnd.set(TTimestamp(end * 1000000));
    e.busyStatus.set(status);
    return e;
}

// Local time in the zone of the test (set in SetUp), in seconds since 1970.
int64_t localSeconds(int year, int month, int day, int hour, int minute, int second)
{
    // The result depends on the TZ in force, so call this after SetUp. For example, 2024-03-14
    // 10:30:15 gives 1710405015, which is 08:30:15 UTC.
    std::tm parts{};
    // tm counts years from 1900 and months from 0, so March 2024 becomes 124 and 2.
    parts.tm_year = year - 1900;
    parts.tm_mon = month - 1;
    parts.tm_mday = day;
    parts.tm_hour = hour;
    parts.tm_min = minute;
    parts.tm_sec = second;
    // A negative value leaves it to mktime to find out whether summer time applies; the zone of
    // the test has none.
    parts.tm_isdst = -1;
    return static_cast<int64_t>(std::mktime(&parts));
}

class FreeBusyFileTest : public UserDatabaseTest
{
protected:
    void SetUp() override
    {
        // The base fixture comes first because the lines below already use its db.
        UserDatabaseTest::SetUp();
        // The account folders live as long as the process: start without
        // the time stamps other tests of this user left there.
        TXMLFileStorage::instance().removeDirectory(TXMLFileStorage::Account, db, "");
        // The value is copied into a string because a later setenv may invalidate the pointer from
        // getenv.
        const char* zone = std::getenv("TZ");
        _oldZone = zone ? zone : "";
        _hadZone = zone != nullptr;
        // Two hours east of UTC all year: local midnight is 22:00 UTC.
        setenv("TZ", "EET-2", 1);
        // Makes the C library take over the new TZ now, since not every conversion function is
        // bound to look at the variable again.
        tzset();
        // The address test expects a fixed port, so the offset must not be left over from
        // elsewhere.
        TRuntimeSettings::setPortOffset(0);
    }

    void TearDown() override
    {
        // An unset TZ and an empty one are different settings, so the flag decides whether to
        // restore the old value or remove the variable.
        if (_hadZone)
            setenv("TZ", _oldZone.c_str(), 1);
        else
            unsetenv("TZ");
        tzset();
        UserDatabaseTest::TearDown();
    }

    void store(const std::vector<TCalendarEvent>& events) { storeFreeBusyRows(db, events); }

    // A contact of the user, with the network user id when one is given.
    std::string contact(const std::string& zorbelId)
    {
        // The counter gives the contacts of one test different mail addresses; the names stay the
        // same.
        TContact c;
        c.firstName = "Cy";
        c.lastName = "Lee";
        c.email.pri = "cy" + std::to_string(++_contacts) + "@x.org";
        const std::string id = TContactTable(db).addContact(c);
        // The network id is not part of the contact record. It goes into a status entry tied to
        // the contact by its id, and without one the contact has no network id.
        if (!zorbelId.empty()) {
            TStatusEntryXML status;
            status.contactID = id;
            status.zorbelID = zorbelId;
            // EXPECT rather than ASSERT, because ASSERT returns without a value and would not
            // compile in a function that returns a string.
            EXPECT_TRUE(TContactTable(db).writeBuddyStatus(status));
        }
        return id;
    }

    // Reads one column straight from the table, so the checks don't lean on the class under test.
    // Rows marked as deleted are left out, and the order by EventID allows comparison with fixed
    // lists.
    std::vector<std::string> column(const std::string& name, const std::string& contactId)
    {
        auto instance = mgr->getInstance(db);
        TDatabase::ResultSet result(instance->driverConfig());
        instance->select(result, "SELECT " + name + " FROM FreeBusyTbl WHERE ContactID='" + contactId +
                                     "' AND (deleted IS NULL OR deleted=0) ORDER BY EventID");
        std::vector<std::string> values;
        // A null entry becomes the text "NULL", which keeps it apart from an empty string.
        for (int i = 0; i < result.rowCount(); ++i, result.nextRow())
            values.push_back(result.getEntry(0) ? result.getEntry(0) : "NULL");
        return values;
    }

    // The contact "whatever" is a decoy: the import has to file the events under its own contact
    // instead.
    static TFreeBusyFile::EventList list(const std::vector<std::string>& ids)
    {
        TFreeBusyFile::EventList events;
        for (const auto& id : ids)
            events.addCopy(event(id, "whatever", 100, 200, BUSY_BUSY));
        return events;
    }

    // Both fields hold the state of TZ before the test, for TearDown to put back.
    std::string _oldZone;
    bool _hadZone = false;
    int _contacts = 0;
};

}

TEST_F(FreeBusyFileTest, TheTextOfTheLocalFileIsTheGoldenTextAndLibicalReadsItsPeriods)
{
    const int64_t now = localSeconds(2024, 3, 14, 10, 30, 15);
    // Just "in" and "old" should be listed: the others are tentative, free or belong to another
    // contact. "old" lies ten days back, before the window starts, and is still expected, so
    // DTSTART and DTEND don't filter the periods.
    store({event("in", "LOCAL", now + 3600, now + 7200, BUSY_BUSY),
           event("old", "LOCAL", now - 10 * 86400, now - 10 * 86400 + 1800, BUSY_BUSY),
           event("tentative", "LOCAL", now, now + 60, BUSY_TENTATIVE),
           event("free", "LOCAL", now, now + 60, BUSY_FREE),
           event("theirs", "C7", now, now + 60, BUSY_BUSY)});

    // The extra 750000 microseconds must not show: DTSTAMP still ends in second 15 and is not
    // rounded up.
    const std::string text = TFreeBusyFile(db).getText(TTimestamp(now * 1000000 + 750000), true);

    // Local 10:30:15 is 08:30:15 UTC; the window starts at the previous
    // local midnight (22:00 UTC two days back) and ends 91 days later.
    const std::string golden = "BEGIN:VCALENDAR\n"
                               "PRODID:~//Microsoft Corporation//Outlook 11.0 MIMEDIR//EN\n"
                               "VERSION:2.0\n"
                               "METHOD:PUBLISH\n"
                               "BEGIN:VFREEBUSY\n"
                               "ORGANIZER:\n"
                               "DTSTAMP:20240314T083015Z\n"
                               "DTSTART:20240312T220000Z\n"
                               "DTEND:20240611T220000Z\n";
    ASSERT_EQ(text.substr(0, golden.size()), golden);
    const std::string periods = text.substr(golden.size());
    const std::string in = "FREEBUSY:20240314T093015Z/20240314T103015Z\n";
    const std::string old = "FREEBUSY:20240304T083015Z/20240304T090015Z\n";
    // The order of the rows is not part of the contract, so both orders pass.
    EXPECT_TRUE(periods == in + old + "END:VFREEBUSY\nEND:VCALENDAR\n" ||
                periods == old + in + "END:VFREEBUSY\nEND:VCALENDAR\n")
        << periods;

    // A second, independent reader confirms that the text is valid calendar data and not merely
    // equal to the golden text.
    icalcomponent* calendar = icalparser_parse_string(text.c_str());
    ASSERT_NE(calendar, nullptr);
    EXPECT_EQ(icalcomponent_count_components(calendar, ICAL_VFREEBUSY_COMPONENT), 1);
    icalcomponent* busy = icalcomponent_get_first_component(calendar, ICAL_VFREEBUSY_COMPONENT);
    ASSERT_NE(busy, nullptr);
    std::vector<int64_t> starts;
    for (icalproperty* p = icalcomponent_get_first_property(busy, ICAL_FREEBUSY_PROPERTY); p;
         p = icalcomponent_get_next_property(busy, ICAL_FREEBUSY_PROPERTY)) {
        const icalperiodtype period = icalproperty_get_freebusy(p);
        starts.push_back(icaltime_as_timet(period.start));
        // The start tells the two events apart: "in" lasts 3600 seconds, "old" 1800.
        EXPECT_EQ(icaltime_as_timet(period.end) - icaltime_as_timet(period.start),
                  starts.back() == now + 3600 ? 3600 : 1800);
    }
    // Sorted for the same reason as above, since the periods may come in either order.
    std::sort(starts.begin(), starts.end());
    EXPECT_EQ(starts, (std::vector<int64_t>{now - 10 * 86400, now + 3600}));
    icalcomponent_free(calendar);
}

TEST_F(FreeBusyFileTest, WithoutAccessTheWindowIsEmptyAndNoPeriodIsListed)
{
    const int64_t now = localSeconds(2024, 3, 14, 10, 30, 15);
    store({event("in", "LOCAL", now + 3600, now + 7200, BUSY_BUSY)});
    const std::string text = TFreeBusyFile(db).getText(TTimestamp(now * 1000000), false);
    // The colon matters: BEGIN:VFREEBUSY contains the word too, but is not followed by one.
    EXPECT_EQ(text.find("FREEBUSY:"), std::string::npos);
    EXPECT_NE(text.find("DTSTART:20240312T220000Z\nDTEND:20240312T220000Z\nEND:VFREEBUSY\n"), std::string::npos)
        << text;
    // Nine line ends are the nine header lines from BEGIN:VCALENDAR to DTEND, so nothing was added
    // between them and the end of the block.
    EXPECT_EQ(std::count(text.begin(), text.begin() + text.find("END:VFREEBUSY"), '\n'), 9);
    EXPECT_EQ(text.find('\r'), std::string::npos);
}

TEST_F(FreeBusyFileTest, ImportingReplacesTheContactsRowsByTheListUnderItsOwnIds)
{
    store({event("before", "C7", 1, 2, BUSY_BUSY), event("mine", "LOCAL", 1, 2, BUSY_BUSY),
           event("other", "C8", 1, 2, BUSY_BUSY)});
    ASSERT_TRUE(TFreeBusyFile(db, "C7").importEvents(list({"a", "b"})));
    // The stored EventID is the imported id plus the contact id, "a" and "C7" giving "aC7", which
    // keeps equal ids from two contacts apart. SrcID receives the bare imported id, not the
    // "src-a" the event carried.
    EXPECT_EQ(column("EventID", "C7"), (std::vector<std::string>{"aC7", "bC7"}));
    EXPECT_EQ(column("SrcID", "C7"), (std::vector<std::string>{"a", "b"}));
    EXPECT_EQ(column("Summary", "C7"), (std::vector<std::string>{"", ""}));
    EXPECT_EQ(column("EventID", "C8"), (std::vector<std::string>{"other"}));
    EXPECT_EQ(column("EventID", "LOCAL"), (std::vector<std::string>{"mine"}));

    // An empty list is a valid import and clears the contact's rows.
    ASSERT_TRUE(TFreeBusyFile(db, "C7").importEvents(list({})));
    EXPECT_TRUE(column("EventID", "C7").empty());
}

TEST_F(FreeBusyFileTest, TheLocalFileIsNeverImportedInto)
{
    store({event("mine", "LOCAL", 1, 2, BUSY_BUSY)});
    TLogCapture log("Zorbel.RT.FB");
    // Refused with false and a logged error, and the user's own rows stay as they were.
    EXPECT_FALSE(TFreeBusyFile(db).importEvents(list({"a"})));
    EXPECT_TRUE(log.contains("attempt to import local free busy file from external source", "ERROR"));
    EXPECT_EQ(column("EventID", "LOCAL"), (std::vector<std::string>{"mine"}));
}

TEST_F(FreeBusyFileTest, TwoImportsAtOnceLeaveOneWholeList)
{
    // The letters a and b mark which list a row came from. Both lists must outlive the threads,
    // which hold them by reference.
    const TFreeBusyFile::EventList first = list({"a0", "a1", "a2", "a3", "a4", "a5", "a6", "a7"});
    const TFreeBusyFile::EventList second = list({"b0", "b1", "b2", "b3", "b4", "b5", "b6", "b7"});
    for (int round = 0; round < 20; ++round) {
        // Each thread builds its own object, so a lock held in the object could not keep the two
        // imports apart.
        std::thread one([&] { TFreeBusyFile(db, "C7").importEvents(first); });
        std::thread two([&] { TFreeBusyFile(db, "C7").importEvents(second); });
        one.join();
        two.join();
        const std::vector<std::string> ids = column("SrcID", "C7");
        // Ids of the two lists differ, so interleaved imports could leave up to 16 rows or a
        // mixture. Eight rows with the same first letter mean that one import replaced the other
        // as a whole; which one wins is open.
        ASSERT_EQ(ids.size(), 8u) << "round " << round;
        ASSERT_TRUE(std::all_of(ids.begin(), ids.end(), [&](const std::string& id) { return id[0] == ids[0][0]; }))
            << "round " << round;
    }
}

TEST_F(FreeBusyFileTest, RemoveAllDeletesOnlyTheOwnersRows)
{
    store({event("c", "C7", 1, 2, BUSY_BUSY), event("mine", "LOCAL", 1, 2, BUSY_BUSY)});
    TFreeBusyFile(db, "C7").removeAll();
    EXPECT_TRUE(column("EventID", "C7").empty());
    EXPECT_EQ(column("EventID", "LOCAL").size(), 1u);
    // Unlike an import, removal is allowed on the local rows.
    TFreeBusyFile(db).removeAll();
    EXPECT_TRUE(column("EventID", "LOCAL").empty());
}

TEST_F(FreeBusyFileTest, BusyEventsAreTheOwnersBusyRows)
{
    store({event("b", "C7", 1, 2, BUSY_BUSY), event("t", "C7", 1, 2, BUSY_TENTATIVE),
           event("mine", "LOCAL", 1, 2, BUSY_BUSY)});
    TFreeBusyFile::EventList events;
    TFreeBusyFile(db, "C7").loadBusyEvents(events);
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events.at(0).eventID.get(), "b");
}

TEST_F(FreeBusyFileTest, LastUpdatesAreKeptPerAccountAndPerContactWithANetworkId)
{
    const std::string epoch = "Thu, 01 Jan 1970 00:00:00 GMT";
    EXPECT_EQ(TFreeBusyFile(db).getLastUpdate(), epoch);
    TFreeBusyFile(db).setLastUpdate("Fri, 15 Mar 2024 10:00:00 GMT");
    EXPECT_EQ(TFreeBusyFile(db).getLastUpdate(), "Fri, 15 Mar 2024 10:00:00 GMT");
    EXPECT_EQ(TFreeBusyFile("someoneElse").getLastUpdate(), epoch) << "each account has its own";

    const std::string networked = contact("z42");
    // This must not touch the time stamp of the account itself, which is checked again below.
    TFreeBusyFile(db, networked).setLastUpdate("Sat, 16 Mar 2024 10:00:00 GMT");
    EXPECT_EQ(TFreeBusyFile(db, networked).getLastUpdate(), "Sat, 16 Mar 2024 10:00:00 GMT");
    EXPECT_EQ(TFreeBusyFile(db).getLastUpdate(), "Fri, 15 Mar 2024 10:00:00 GMT");

    // Without a network id there is no place to keep the time, so the set has no effect and
    // reading gives the epoch.
    const std::string plain = contact("");
    TFreeBusyFile(db, plain).setLastUpdate("Sun, 17 Mar 2024 10:00:00 GMT");
    EXPECT_EQ(TFreeBusyFile(db, plain).getLastUpdate(), epoch);
}

TEST_F(FreeBusyFileTest, ANetworkIdThatIsNoFolderNameGetsNoDocument)
{
    // The first three names would lead out of the folder or into a deeper one. The last consists
    // of permitted letters and fails by its length of 65.
    for (const std::string& zorbelId : std::vector<std::string>{"..", "../up", "a/b", std::string(65, 'z')}) {
        const std::string id = contact(zorbelId);
        TLogCapture log("Zorbel.RT.FB");
        TFreeBusyFile(db, id).setLastUpdate("Sun, 17 Mar 2024 10:00:00 GMT");
        EXPECT_EQ(TFreeBusyFile(db, id).getLastUpdate(), "Thu, 01 Jan 1970 00:00:00 GMT") << zorbelId;
        EXPECT_TRUE(log.contains("not a folder name", "WARN")) << zorbelId;
    }
    // Dots, digits, underscores, hyphens and both cases are permitted within a name, so ".." above
    // is not refused merely for containing a dot.
    EXPECT_TRUE(TFreeBusyFile::ContactFBFile::isFolderName("z.1_a-B"));
}

TEST_F(FreeBusyFileTest, AddressesOfTheFiles)
{
    EXPECT_EQ(TFreeBusyFile(db).getUrl(), "NOURL");
    // The contact id goes into the address as it is; the space is not escaped.
    EXPECT_EQ(TFreeBusyFile(db, "C 7").getUrl(), "http://127.0.0.1:9150/Zorbel/FreeBusy/C 7/FB.txt");
}

TEST(FreeBusyText, ReadingPeriods)
{
    // The cases show that one period is taken per FREEBUSY line, the one before a comma, and that
    // a line with parameters such as FBTYPE is passed over silently. A time without Z or a
    // duration such as PT1H logs an error, but periods read before it are kept.
    const int64_t start = 1710405015;  // 20240314T083015Z
    const struct
    {
        std::string text;
        TFreeBusyFile::Periods periods;
        // Empty means that nothing at all may be logged.
        std::string error;
    } cases[] = {
        {"FREEBUSY:20240314T083015Z/20240314T093015Z\n", {{start, start + 3600}}, ""},
        {"DTSTART:20240314T083015Z\nFREEBUSY:20240314T083015Z/20240314T093015Z,20240315T083015Z/20240315T093015Z\n"
         "FREEBUSY:20240314T083015Z/20240314T083115Z\n",
         {{start, start + 3600}, {start, start + 60}}, ""},
        {"FREEBUSY:20240314T083015/20240314T093015Z\n", {}, "Error in date format in free busy file."},
        {"FREEBUSY:20240314T083015Z/20240314T093015Z\nFREEBUSY:20240314T083015Z/PT1H\n", {{start, start + 3600}},
         "Error in date format in free busy file \n"},
        {"BEGIN:VCALENDAR\nEND:VCALENDAR\n", {}, ""},
        {"FREEBUSY;FBTYPE=BUSY:20240314T083015Z/20240314T093015Z\n", {}, ""},
    };
    for (const auto& c : cases) {
        TLogCapture log("Zorbel.RT.FB.Parse");
        EXPECT_EQ(TFreeBusyFile::parseVFreeBusy(c.text), c.periods) << c.text;
        if (c.error.empty())
            EXPECT_TRUE(log.texts().empty()) << c.text;
        else
            EXPECT_TRUE(log.contains(c.error, "ERROR")) << c.text;
    }
}

TEST(FreeBusyText, AContactFileBecomesOneEventPerPeriod)
{
    TFreeBusyFile::EventList events;
    // This entry shows the difference between the two calls: a failed decode leaves the list
    // untouched, a successful one replaces its contents.
    events.addCopy(TCalendarEvent());
    {
        TLogCapture log("Zorbel.RT.FB.Parse");
        TFreeBusyFile::importContactFile("", events, "C7");
        EXPECT_TRUE(log.contains("could not decode calendar data for contact C7", "ERROR"));
        EXPECT_EQ(events.size(), 1u);
    }
    TFreeBusyFile::importContactFile(
        "FREEBUSY:20240314T083015Z/20240314T093015Z\nFREEBUSY:20240315T083015Z/20240315T093015Z\n", events, "C7");
    ASSERT_EQ(events.size(), 2u);
    // The id is the contact id followed by the index of the period, so "C7" and 0 give "C70".
    EXPECT_EQ(events.at(0).eventID.get(), "C70");
    EXPECT_EQ(events.at(1).eventID.get(), "C71");
    EXPECT_EQ(events.at(1).dtStart.get().getSeconds(), 1710405015 + 86400);
    EXPECT_EQ(events.at(1).dtEnd.get().getSeconds(), 1710405015 + 86400 + 3600);
}
