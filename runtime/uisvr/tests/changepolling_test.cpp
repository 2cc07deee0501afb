/*
 * Tests how a client learns of changes by pinging the UI server with the mark of its last ping. A
 * test writes rows, moves the held clock on, pings, and compares the change lists with the ids it
 * wrote; the next ping passes the timestamp of the last answer as its mark. Some tests poll while
 * a second thread writes, to show that no row is lost and no space is answered half rewritten.
 * Others cover filters, refused input and the older XML ping, and the last compares two ways of
 * writing the JSON answer.
 */
#include "uisessiontest.h"

#include "base/ttimestamp.h"
#include "core/truntimeroot.h"
#include "core/ttaskfsm.h"
#include "database/tdatabase_table.h"
#include "database/tdatabasemgr.h"
#include "database/tdatabaseinstance.h"
#include "database/tobservedtable.h"
#include "tables/tcontacttable.h"
#include "tables/tidclock.h"
#include "tables/tspacetable.h"
#include "tlogcapture.h"
#include "ttestclock.h"
#include "uisvr/tsvrruntimeui_changepolling.h"
#include "xml/tcontact.h"
#include "xml/tspacexml.h"
#include "xml/ttimeslotxml.h"

#include <nlohmann/json.hpp>
#include <sqlite3.h>

#include <algorithm>
#include <atomic>
#include <functional>
#include <optional>
#include <set>
#include <thread>
#include <vector>

namespace {
using Json = nlohmann::json;

// Each test opens a user of its own, so rows and update times of one test can't show in the lists
// of another. JSON answers are read in three steps: ping gives the whole answer, listOf picks a
// table's list, and changesOf turns a contact list into ids that can be compared.
class ChangePolling : public UiSessionTest
{
protected:
    std::string addContact(const std::string& first, const std::string& last)
    {
        TContact contact;
        contact.firstName = first;
        contact.lastName = last;
        contact.email.pri = first + "@x.org";
        return TContactTable(userId).addContact(contact);
    }

    void removeContact(const std::string& id) { TContactTable::DbEntry(userId, 0, id).remove(); }

    // A space's host, by address.
    static void addHost(TSpaceXML& space, const std::string& email)
    {
        // The address is set on the copy now held by the space, not on the temporary it was made
        // from.
        space.participants.addCopy(TSpaceXML::SpaceParticipant("", nullptr)).email = email;
    }

    // The space stored under its guid, as the spaces table keeps it.
    bool saveSpace(const TSpaceXML& space)
    {
        TXMLDoc doc("");
        TSerialXML::toMessage(space, doc, "/");
        return TSpaceTable::DbEntry(userId, TSpaceTable::KEY_GUID, space.guid.get()).save(doc);
    }

    using Poll = std::function<void(const std::atomic<bool>& done)>;

    // Runs write(i) for i below count on a thread of its own while poll runs
    // here, told whether the writing is done.
    static void writeWhile(int count, const std::function<void(int)>& write, const Poll& poll)
    {
        // Set after the last write, so a poll that reads true and then pings once more has every
        // write behind it.
        std::atomic<bool> done{false};
        std::thread writer([&] {
            for (int i = 0; i < count; ++i)
                write(i);
            done = true;
        });
        // Polling stays on the calling thread. A failed ASSERT in poll returns from that function
        // alone, so the join below is still reached and the writer doesn't outlive the locals it
        // refers to.
        poll(done);
        writer.join();
    }

    // Adds count contacts ("<first><i> <last>") beside poll; the ids, in order.
    std::vector<std::string> addWhile(int count, const std::string& first, const std::string& last, const Poll& poll)
    {
        // Filled on the writer's thread without a lock and read after the join; a poll must
        // therefore not look at the ids itself.
        std::vector<std::string> added;
        writeWhile(count, [&](int i) { added.push_back(addContact(first + std::to_string(i), last)); }, poll);
        return added;
    }

    static std::string pingBody(const std::string& mark, const std::string& tables)
    {
        return "<Ping><Timestamp>" + mark + "</Timestamp><Tables>" + tables + "</Tables></Ping>";
    }

    // The JSON ping's answer; status in status.
    Json ping(const std::string& mark, const std::string& tables, int* status = nullptr)
    {
        const int code = server->ask(base + "/JSONPing", "POST", pingBody(mark, tables));
        if (status)
            *status = code;
        // A refused ping has no JSON to parse, so the caller gets a null value and looks at status
        // instead.
        if (code != 200)
            return Json();
        EXPECT_EQ(server->last().getReplyKind(), TResponse::ReplyText);
        return Json::parse(server->last().getText());
    }

    // The first change list of a table in an answer; null when none.
    static Json listOf(const Json& answer, const std::string& table)
    {
        // A table named twice in a ping has two lists, of which this gives the first.
        for (const Json& item : answer["PingResults"])
            if (item["PingResult"]["Table"] == table)
                return item["PingResult"];
        return Json();
    }

    // "+<id>" for an updated contact, "-<id>" for a deleted one, sorted.
    static std::vector<std::string> changesOf(const Json& list)
    {
        std::vector<std::string> changes;
        // A table without news is left out of the answer, so a missing list counts as no changes.
        if (list.is_null())
            return changes;
        for (const Json& item : list["ChangeList"]) {
            const Json& change = item["Change"];
            if (change.contains("Delete"))
                changes.push_back("-" + change["Delete"]["ID"].get<std::string>());
            else
                changes.push_back("+" + change["Contact"]["ContactID"].get<std::string>());
        }
        // '+' sorts before '-', so expected lists name the updated contacts first and the deleted
        // ones after them.
        std::sort(changes.begin(), changes.end());
        return changes;
    }

    // Holds the local clock from the first call on (it then stands still) and
    // moves it on past the mark of a ping now: a mark is the millisecond
    // before its ping's.
    void moveClockOn()
    {
        if (!_clock)
            _clock.emplace();
        // The clock counts microseconds. It goes to a whole millisecond, three after the current
        // one: 5000400 becomes 5003 * 1000 = 5003000. Rows written before the move thus lie before
        // the mark of a ping made after it.
        _clock->setTo((_clock->now() / 1000 + 3) * 1000);
    }

    void TearDown() override
    {
        // The held clock is given up first, so the base class tears down with the time running
        // again.
        _clock.reset();
        UiSessionTest::TearDown();
    }

private:
    std::optional<TTestClock> _clock;
};

const char* kContacts = "<Table Name=\"Contacts\"/>";
}

// Follows one client through three pings: from 0 it gets the three contacts, then nothing, then
// just the contact added and the one removed since its first mark.
TEST_F(ChangePolling, AddedContactsThenOnlyLaterChangesThenADelete)
{
    open("User0101");
    const std::string a = addContact("Ann", "Lee");
    const std::string b = addContact("Bob", "Stone");
    const std::string c = addContact("Cy", "Young");
    moveClockOn();

    Json first = ping("0", kContacts);
    Json contacts = listOf(first, "Contacts");
    ASSERT_FALSE(contacts.is_null()) << first.dump();
    EXPECT_EQ(changesOf(contacts), (std::vector<std::string>{"+" + a, "+" + b, "+" + c}));
    EXPECT_EQ(contacts["Total"], "3");
    EXPECT_EQ(contacts["ChangeList"].dump().find("\"FirstName\":\"Ann\"") != std::string::npos, true);
    EXPECT_EQ(first["State"], TTaskFsm::stateName(TRuntimeRoot::instance().getTaskFsm(userId)->getStateType()));
    EXPECT_EQ(first["Wexmar"], "Off");
    const std::string mark = first["Timestamp"];

    // Nothing since: no list, and the mark moves on.
    moveClockOn();
    // Uses the mark of the first ping, and so does the ping after it: a quiet ping need not be
    // followed by its own newer mark.
    Json quiet = ping(mark, kContacts);
    EXPECT_TRUE(quiet["PingResults"].empty()) << quiet.dump();
    EXPECT_GT(std::stoll(quiet["Timestamp"].get<std::string>()), std::stoll(mark));

    moveClockOn();
    const std::string d = addContact("Dee", "Day");
    removeContact(b);
    moveClockOn();
    Json later = ping(mark, kContacts);
    contacts = listOf(later, "Contacts");
    // The contacts added first lie before the mark, so the two left unchanged since then are not
    // repeated.
    EXPECT_EQ(changesOf(contacts), (std::vector<std::string>{"+" + d, "-" + b})) << later.dump();
    // The total counts the contacts there are, not the changes listed: three, one more, one less.
    EXPECT_EQ(contacts["Total"], "3");
}

// Guards the choice of mark. If a ping gave its own millisecond as the mark, a row written in that
// millisecond after the read would be passed over by the next ping.
TEST_F(ChangePolling, ARowStampedInTheMillisecondOfThePingIsReportedNextTime)
{
    open("User0102");
    const std::string a = addContact("Ann", "Lee");
    moveClockOn();
    // With the clock standing still the ping begins and ends within one
    // millisecond and reads its table in it; a row written then, after the
    // read, carries it as its stamp.
    const int64_t readAt = TIdClock::systemMillis();
    const std::string mark = ping("0", kContacts)["Timestamp"];
    ASSERT_FALSE(mark.empty());
    const std::string stamp = std::to_string(readAt);
    std::unique_ptr<TDatabase::Table> table = TRuntimeRoot::instance().getDatabaseMgr().getTable(userId, "Contacts");
    ASSERT_NE(table, nullptr);
    // The qualified name calls the base class's update without virtual dispatch, so no override
    // can put in a stamp of its own and the row carries exactly readAt.
    ASSERT_EQ(table->TDatabase::Table::update(TContactTable::keyCondition(0, a).text(), "lastmod=" + stamp), 0);
    // The table's update time is set by hand to the same stamp, to go with the row written past
    // the override.
    TObservedTable::UpdateTimeTable(&TRuntimeRoot::instance().getDatabaseMgr(), userId)
        .touch("Contacts", TTimestamp(stamp, TTimestamp::MILLISECONDS));
    // The mark is one less than readAt: with readAt 5003 it is 5002, so a row stamped 5003 is
    // later and gets listed.
    EXPECT_EQ(changesOf(listOf(ping(mark, kContacts), "Contacts")), std::vector<std::string>{"+" + a});
}

// A change committed by another connection to the user's file (another
// process, say) is in the next ping, also after pings that found nothing.
TEST_F(ChangePolling, AChangeWrittenThroughAnotherConnectionIsInTheNextPing)
{
    open("User0111");
    const std::string a = addContact("Ann", "Lee");
    moveClockOn();
    const std::string mark = ping("0", kContacts)["Timestamp"];
    // Two pings without news come first, so that whatever the server keeps from a quiet ping is in
    // place when the outside write happens.
    for (int i = 0; i < 2; ++i)
        EXPECT_TRUE(ping(mark, kContacts)["PingResults"].empty());

    sqlite3* other = nullptr;
    const std::string path = TRuntimeRoot::instance().getDatabaseMgr().getInstance(userId)->getPath();
    // A plain SQLite handle goes past the program's own database classes, as a second process
    // would.
    ASSERT_EQ(sqlite3_open(path.c_str(), &other), SQLITE_OK);
    // The clock stands still, so one millisecond is added to put the write clearly after the mark.
    const std::string now = std::to_string(TIdClock::systemMillis() + 1);
    // Row and table time are changed together, as both count: the row's stamp places it after the
    // mark, and the table's entry tells that there is something to look for.
    const std::string write = "UPDATE Contacts SET lastmod=" + now + " WHERE " + TContactTable::keyCondition(0, a).text() +
                              "; UPDATE TableUpdateTime SET Time=" + now + " WHERE TableName='Contacts';";
    EXPECT_EQ(sqlite3_exec(other, write.c_str(), nullptr, nullptr, nullptr), SQLITE_OK);
    sqlite3_close(other);
    EXPECT_EQ(changesOf(listOf(ping(mark, kContacts), "Contacts")), std::vector<std::string>{"+" + a});
}

// The ids seen over all rounds are gathered in a set, as a row may be listed by more than one
// ping; what counts is that each was listed at least once.
TEST_F(ChangePolling, PollingWhileContactsAreAddedMissesNone)
{
    open("User0103");
    std::set<std::string> seen;
    const std::vector<std::string> added = addWhile(200, "N", "Busy", [&](const std::atomic<bool>& done) {
        std::string mark = "0";
        bool last = false;
        for (int round = 0; round < 100000 && !last; ++round) {
            // Read before the ping, not after it: once the writer is done one more full round
            // follows, which catches a row added after the previous round's read. The limit on
            // rounds ends the test should done not come.
            last = done;
            Json answer = ping(mark, kContacts);
            for (const std::string& change : changesOf(listOf(answer, "Contacts")))
                seen.insert(change.substr(1));
            // Each round goes on from the mark of the one before, so a mark set too late would
            // lose a row for good and show below.
            mark = answer["Timestamp"];
        }
    });
    ASSERT_EQ(added.size(), 200u);
    for (const std::string& id : added)
        EXPECT_EQ(seen.count(id), 1u) << id;
}

TEST_F(ChangePolling, FullPingsBesideAWriterCostItNoRow)
{
    open("User0113");
    const std::string tables = std::string(kContacts) + "<Table Name=\"Spaces\"/>";
    const std::vector<std::string> added = addWhile(100, "F", "Full", [&](const std::atomic<bool>& done) {
        // Each round asks from mark 0, so the lists are read in full while the writer is adding.
        // The answers are not compared here, just their status; the rows are checked once the
        // writer has finished.
        for (int round = 0; round < 100000 && !done; ++round) {
            int status = 0;
            ping("0", tables, &status);
            ASSERT_EQ(status, 200);
        }
    });
    std::vector<std::string> expected;
    for (const std::string& id : added) {
        // An empty id would be an add that failed beside the pings, the very loss this test is
        // about.
        ASSERT_FALSE(id.empty());
        expected.push_back("+" + id);
    }
    std::sort(expected.begin(), expected.end());
    // The final list must equal the ids exactly, so a contact that is missing, or listed twice,
    // fails.
    EXPECT_EQ(changesOf(listOf(ping("0", tables), "Contacts")), expected);
}

TEST_F(ChangePolling, UnknownTablesAndBadFiltersAre400)
{
    open("User0104");
    // Table names are matched exactly, so "contacts" is refused, and TableUpdateTime is refused
    // although such a table exists. One bad name refuses the whole ping, even after a good one.
    // Filter values are checked as well: a group id of -1 passes, while one with text behind the
    // number doesn't.
    struct Case { std::string tables; int status; };
    for (const Case& c : {Case{"<Table Name=\"Contacts\"/>", 200}, Case{"<Table Name=\"Nothing\"/>", 400},
                          Case{"<Table/>", 400}, Case{"<Table Name=\"TableUpdateTime\"/>", 400},
                          Case{"<Table Name=\"contacts\"/>", 400},
                          Case{"<Table Name=\"Contacts\"/><Table Name=\"Contacts; DROP TABLE Contacts\"/>", 400},
                          Case{"<Table Name=\"Contacts\"><Filters><GroupID>1 OR 1=1</GroupID></Filters></Table>", 400},
                          Case{"<Table Name=\"Contacts\"><Filters><GroupID>-1</GroupID></Filters></Table>", 200},
                          Case{"<Table Name=\"CalendarEvents\"><CalendarEventQuery><Contacts><ContactID>a'b"
                               "</ContactID></Contacts></CalendarEventQuery></Table>",
                               400},
                          Case{"<Table Name=\"CalendarEvents\"><CalendarEventQuery><Contacts><ContactID>LOCAL"
                               "</ContactID></Contacts></CalendarEventQuery></Table>",
                               200}}) {
        int status = 0;
        ping("0", c.tables, &status);
        EXPECT_EQ(status, c.status) << c.tables;
    }
    // The record must be the request's first child.
    EXPECT_EQ(server->ask(base + "/JSONPing", "POST"), 400);
    // A record of another name is refused like a missing one.
    EXPECT_EQ(server->ask(base + "/JSONPing", "POST", "<Other/>"), 400);
}

// The names come in pairs that a filter used as a raw SQL pattern would confuse: "100%" would also
// match 1000, and "a_" would also match axb.
TEST_F(ChangePolling, HostileNameFiltersFindOnlyWhatTheyName)
{
    open("User0105");
    const std::string percent = addContact("100%", "Pure");
    addContact("1000", "Pure");
    const std::string underscore = addContact("a_b", "Under");
    addContact("axb", "Under");
    const std::string quote = addContact("O'Neil", "Quote");
    moveClockOn();
    // The name goes into the XML unescaped, so callers write an apostrophe as an entity. Each ping
    // starts from 0, so the filter alone decides what is listed.
    auto filtered = [&](const std::string& name) {
        return changesOf(listOf(ping("0", "<Table Name=\"Contacts\"><Filters><NameFilter>" + name +
                                              "</NameFilter></Filters></Table>"),
                                "Contacts"));
    };
    EXPECT_EQ(filtered("100%"), std::vector<std::string>{"+" + percent});
    EXPECT_EQ(filtered("a_"), std::vector<std::string>{"+" + underscore});
    // The entity is read as an apostrophe and the case of letters doesn't matter, so "o'n" finds
    // O'Neil.
    EXPECT_EQ(filtered("o&apos;n"), std::vector<std::string>{"+" + quote});
    // A name is matched from its start: "100%" contains the sign but doesn't begin with it, so
    // nothing is found. The same holds for the underscore and the apostrophe below.
    EXPECT_TRUE(filtered("%").empty());
    EXPECT_TRUE(filtered("_").empty());
    EXPECT_TRUE(filtered("&apos;").empty());
    // Without a filter the five contacts are still there, so the empty lists above came from the
    // filters.
    EXPECT_EQ(changesOf(listOf(ping("0", kContacts), "Contacts")).size(), 5u);
}

TEST_F(ChangePolling, EachNamedTableGivesItsListUnderItsOwnName)
{
    open("User0106");
    addContact("Ann", "Lee");
    moveClockOn();
    Json answer = ping("0",
                       "<Table Name=\"CalendarEvents\"/><Table Name=\"Groups\"/><Table Name=\"Contacts\"/>"
                       "<Table Name=\"Contacts\"/><Table Name=\"Spaces\"/><Table Name=\"History\"/>"
                       "<Table Name=\"IncomingRequests\"/>");
    // The names in the answer can differ from those asked for: CalendarEvents comes back as
    // FreeBusyTbl and Groups as GroupInfo. The order of the request is kept, and a table named
    // twice is answered twice.
    std::vector<std::string> tables;
    for (const Json& item : answer["PingResults"])
        tables.push_back(item["PingResult"]["Table"]);
    // Tables that never changed are listed on every ping.
    EXPECT_EQ(tables, (std::vector<std::string>{"FreeBusyTbl", "GroupInfo", "Contacts", "Contacts", "Spaces",
                                                "History", "IncomingRequests"}))
        << answer.dump();
    // The groups' list ends with the two totals.
    const Json groups = listOf(answer, "GroupInfo")["ChangeList"];
    // Checked before indexing from the end: size() is unsigned, so subtracting 2 from a smaller
    // size would wrap to a huge index.
    ASSERT_GE(groups.size(), 2u);
    const Json total = groups[groups.size() - 2]["Change"]["Group"];
    const Json ungrouped = groups[groups.size() - 1]["Change"]["Group"];
    EXPECT_EQ(total["Name"], "Total");
    EXPECT_EQ(total["GroupID"], "-1");
    // The one contact is in no group, so it counts in the total and among the ungrouped alike.
    EXPECT_EQ(total["NumContacts"], "1");
    EXPECT_EQ(ungrouped["Name"], "Ungrouped");
    EXPECT_EQ(ungrouped["NumContacts"], "1");
}

// Compares one ping for seven lists with seven pings for one list each, to show that reading lists
// at the same time changes neither their content nor their order.
TEST_F(ChangePolling, ListsReadSideBySideAreThoseEachTableGivesAlone)
{
    open("User0112");
    for (const char* name : {"Ann", "Bob", "Cy"})
        addContact(name, "Lee");
    // Added and removed at once, so the contact list holds a delete as well as updates.
    removeContact(addContact("Dee", "Gone"));
    TRemoteSpaceXML space(nullptr, TTimestamp::SECONDS);
    space.guid = "side";
    space.summary = "side by side";
    addHost(space, "host@x.org");
    ASSERT_TRUE(saveSpace(space));
    moveClockOn();
    // From mark 0 several lists of one ping are read at once.
    const std::vector<std::string> names = {"Contacts", "Groups", "CalendarEvents", "Spaces",
                                            "History",  "Contacts", "IncomingRequests"};
    std::string tables;
    for (const std::string& name : names)
        tables += "<Table Name=\"" + name + "\"/>";
    const Json together = ping("0", tables);
    ASSERT_EQ(together["PingResults"].size(), names.size()) << together.dump();
    // Three contacts and the one delete; this also rules out that both ways agree merely because
    // both lists are empty.
    EXPECT_EQ(changesOf(listOf(together, "Contacts")).size(), 4u);
    for (size_t i = 0; i < names.size(); ++i) {
        const Json alone = ping("0", "<Table Name=\"" + names[i] + "\"/>");
        ASSERT_EQ(alone["PingResults"].size(), 1u) << names[i];
        // Compared by position, so a list that is right but in the wrong place fails too.
        EXPECT_EQ(together["PingResults"][i], alone["PingResults"][0]) << names[i];
    }
}

TEST_F(ChangePolling, XmlPingListsUpdatesAndDeletesAfterTheMark)
{
    open("User0107");
    const std::string a = addContact("Ann", "Lee");
    const std::string b = addContact("Bob", "Stone");
    removeContact(b);
    // The XML ping takes its mark as a date to the second rather than a number. One in 1970 lies
    // before the rows, so they are listed in full.
    ASSERT_EQ(server->ask(base + "/Contacts/Ping", "POST", "<Timestamp>19700101T000000Z</Timestamp>"), 200);
    TResponse& answer = server->last();
    EXPECT_EQ(answer.count("/TMsg/TRes/Updates/Update"), 2);
    // Updates come before deletes. An update carries the whole contact, while a delete has just an
    // action and the key of the row that is gone.
    EXPECT_EQ(answer.getValue("/TMsg/TRes/Updates/Update[1]/Contact/ContactID"), a);
    EXPECT_EQ(answer.getValue("/TMsg/TRes/Updates/Update[2]/Action"), "Delete");
    EXPECT_EQ(answer.getValue("/TMsg/TRes/Updates/Update[2]/Key"), b);

    ASSERT_EQ(server->ask(base + "/Contacts/Ping", "POST", "<Timestamp>29991231T000000Z</Timestamp>"), 200);
    // With a mark far in the future the Updates element is still there, merely empty, so a client
    // can tell "no news" from an answer without a list.
    EXPECT_TRUE(server->last().exists("/TMsg/TRes/Updates"));
    EXPECT_EQ(server->last().count("/TMsg/TRes/Updates/*"), 0);
}

TEST_F(ChangePolling, XmlPingWarnsAboveFortyRows)
{
    open("User0108");
    // Set up before the first ping, as it has to be there when the line is logged.
    TLogCapture log("Zorbel.RT.IF.UI");
    // Exactly forty rows, which must not warn yet; one more contact then gives the warning, which
    // names the count, 41.
    for (int i = 0; i < 40; ++i)
        addContact("N" + std::to_string(i), "Many");
    ASSERT_EQ(server->ask(base + "/Contacts/Ping", "POST", "<Timestamp>19700101T000000Z</Timestamp>"), 200);
    EXPECT_FALSE(log.contains("items being returned on ping"));
    addContact("N40", "Many");
    ASSERT_EQ(server->ask(base + "/Contacts/Ping", "POST", "<Timestamp>19700101T000000Z</Timestamp>"), 200);
    EXPECT_TRUE(log.contains("41 items being returned on ping for table Contacts", "WARN")) << log.all();
}

TEST_F(ChangePolling, SpacesListOnlyLocalSpacesAndThoseTheQueryMatches)
{
    open("User0109");
    // Local spaces proposed at 1000 s and 5000 s, one received from a peer.
    for (const char* guid : {"early", "late", "remote"}) {
        TRemoteSpaceXML space(nullptr, TTimestamp::SECONDS);
        space.guid = guid;
        space.summary = std::string("about ") + guid;
        // Just the third space is marked as received from a peer, which is what keeps it out of
        // both lists below.
        space.isRemote.set(std::string(guid) == "remote");
        addHost(space, std::string(guid) + "@x.org");
        TTimeslotXML& slot = space.originalSpaceTimes.addCopy(TTimeslotXML("Timeslot", nullptr));
        // Seconds, turned into microseconds for the timestamp. "late" runs from 5000 to 5600 s,
        // the other two from 1000 to 1600 s.
        const int64_t start = std::string(guid) == "late" ? 5000 : 1000;
        slot.start.set(TTimestamp(start * 1000000));
        slot.end.set(TTimestamp((start + 600) * 1000000));
        ASSERT_TRUE(saveSpace(space));
    }
    moveClockOn();
    auto guids = [](const Json& list) {
        std::vector<std::string> found;
        for (const Json& item : list["ChangeList"])
            found.push_back(item["Change"]["Space"]["Guid"]);
        std::sort(found.begin(), found.end());
        return found;
    };
    Json all = listOf(ping("0", "<Table Name=\"Spaces\"/>"), "Spaces");
    EXPECT_EQ(guids(all), (std::vector<std::string>{"early", "late"})) << all.dump();
    EXPECT_EQ(all["Total"], "2");
    // The window from 4000 to 9000 s takes in "late" and leaves out "early", which ended at 1600
    // s.
    Json window = listOf(ping("0", "<Table Name=\"Spaces\"><QuerySpaces><FromDate>4000</FromDate>"
                                   "<ToDate>9000</ToDate></QuerySpaces></Table>"),
                         "Spaces");
    EXPECT_EQ(guids(window), std::vector<std::string>{"late"}) << window.dump();
    // The total follows the query: 1 here, against 2 without a window.
    EXPECT_EQ(window["Total"], "1");
}

TEST_F(ChangePolling, ADeletedSpaceIsListedOnceAsADelete)
{
    open("User0110");
    TSpaceXML space("Space", nullptr, TTimestamp::SECONDS);
    space.guid = "gone";
    addHost(space, "h@x.org");
    ASSERT_TRUE(saveSpace(space));
    moveClockOn();
    // Taken after the space was saved and before it is removed, so the removal is the one change
    // later than the mark.
    const std::string mark = ping("0", "<Table Name=\"Spaces\"/>")["Timestamp"];
    moveClockOn();
    TSpaceTable::DbEntry(userId, TSpaceTable::KEY_GUID, "gone").remove();
    moveClockOn();
    Json later = listOf(ping(mark, "<Table Name=\"Spaces\"/>"), "Spaces");
    ASSERT_FALSE(later.is_null());
    // A single entry: the removed space must not appear as an update too.
    ASSERT_EQ(later["ChangeList"].size(), 1u) << later.dump();
    EXPECT_EQ(later["ChangeList"][0]["Change"]["Delete"]["ID"], "gone");
    EXPECT_EQ(later["Total"], "0");

    // The XML ping as well.
    ASSERT_EQ(server->ask(base + "/Spaces/Ping", "POST", "<Timestamp>19700101T000000Z</Timestamp>"), 200);
    // Even from 1970, before the space was saved, the delete alone is left to report.
    EXPECT_EQ(server->last().count("/TMsg/TRes/Updates/Update"), 1);
    EXPECT_EQ(server->last().getValue("/TMsg/TRes/Updates/Update/Action"), "Delete");
    EXPECT_EQ(server->last().getValue("/TMsg/TRes/Updates/Update/Key"), "gone");
}

// A space is rewritten whole under the space table's lock; the XML ping reads
// it under that lock as well, so a space rewritten beside the pings is never
// answered half in one version and half in the next.
TEST_F(ChangePolling, XmlPingBesideASpaceWriterAnswersEachSpaceWhole)
{
    open("User0114");
    // Version k: the summary "v<k>" and one conflict of the host's at k s.
    auto saveVersion = [&](int k) {
        TSpaceXML space("Space", nullptr, TTimestamp::SECONDS);
        space.guid = "rewritten";
        space.summary = "v" + std::to_string(k);
        addHost(space, "h@x.org");
        TTimeslotXML& slot = space.participants.at(0).conflictTimes.addCopy(TTimeslotXML("Timeslot", nullptr));
        slot.start.set(TTimestamp(apr_time_t(k) * 1000000));
        slot.end.set(TTimestamp(apr_time_t(k + 1) * 1000000));
        return saveSpace(space);
    };
    // A first version is stored before the pings start, so each of them finds the one space it
    // expects.
    ASSERT_TRUE(saveVersion(0));
    const std::string space = "/TMsg/TRes/Updates/Update/Space";
    int answered = 0;
    std::vector<std::string> mixed;
    writeWhile(
        200, [&](int i) { EXPECT_TRUE(saveVersion(i + 1)); },
        [&](const std::atomic<bool>& done) {
            for (int round = 0; round < 100000 && !done; ++round) {
                ASSERT_EQ(server->ask(base + "/Spaces/Ping", "POST", "<Timestamp>19700101T000000Z</Timestamp>"), 200);
                TResponse& answer = server->last();
                ASSERT_EQ(answer.count("/TMsg/TRes/Updates/Update"), 1);
                const std::string summary = answer.getValue(space + "/Summary");
                const std::string start =
                    answer.getValue(space + "/Participants/Participant/ConflictTimes/Timeslot/Start");
                ++answered;
                // The space keeps its times in seconds, so the start reads as the version number:
                // version 7 has the summary "v7" and the start 7. A pair that differs was put
                // together from two versions.
                if (summary != "v" + start)
                    mixed.push_back(summary + " with the conflict of v" + start);
            }
        });
    // Had the writer finished before the first ping, nothing would have been compared and the
    // check below would mean nothing.
    EXPECT_GT(answered, 0);
    // The text after << is evaluated when the check fails, and then mixed has a first element to
    // show.
    EXPECT_TRUE(mixed.empty()) << mixed.size() << " of " << answered << " answers mixed, the first " << mixed.front();
}

namespace {
// The answer written as its results come is the answer's own JSON: with no
// result, one, several, a result left out, and the other fields set or not.
TEST(PingAnswer, WrittenAsTheResultsComeIsTheAnswersOwnJson)
{
    struct Case
    {
        const char* name;
        std::vector<std::string> results;  // "" for one left out
        bool withState;
        const char* wexmar;
    } cases[] = {
        {"none", {}, false, ""},
        {"one", {"{\"Table\":\"A\"}"}, true, "On"},
        {"several, one left out", {"{\"Table\":\"A\"}", "", "{\"Table\":\"B\",\"Total\":\"2\"}"}, true, "Off"},
        {"all left out", {"", ""}, false, "Off"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        using PingFmt = TSvrRuntimeUI::JSONPing::PingFmt;
        // held collects the results and is written in one go by toJSON; written gets its results
        // one at a time between openJSON and closeJSON. Both are given the same fields, so their
        // texts can be compared.
        PingFmt held;
        PingFmt written;
        for (PingFmt* answer : {&held, &written}) {
            if (c.withState)
                answer->state.set(1);
            answer->wexmar = c.wexmar;
            answer->timestamp.setTime(TTimestamp(apr_time_t(1700000000123000)));
        }
        // Text already in the string must stay, as both ways append to what they are given.
        std::string text = "before";
        written.openJSON(text);
        for (const std::string& result : c.results) {
            const bool kept = written.writeResult(text, [&](std::string& out) {
                if (result.empty()) {
                    // The callback leaves some text behind and then returns false. That text must
                    // be taken back, along with any separator, or the comparison at the end fails.
                    out += "half-written";
                    return false;
                }
                out += result;
                return true;
            });
            EXPECT_EQ(kept, !result.empty());
            if (result.empty())
                continue;
            held.pingResults.resize(1);
            held.pingResults.at(held.pingResults.size() - 1) = result;
        }
        written.closeJSON(text);
        std::string expected = "before";
        held.toJSON(expected);
        // Compared as text, not as parsed JSON, so the order of fields and the commas have to
        // agree as well.
        EXPECT_EQ(text, expected);
    }
}
}
