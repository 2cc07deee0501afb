// The contact search, history, upgrade, options and page service verbs, driven in-process through the server's command listener.
#include "uisessiontest.h"

#include "uisvr/tsvrruntimeui_pageservices.h"

#include "core/truntimeroot.h"
#include "core/ttaskbarclient.h"
#include "core/ttaskfsm.h"
#include "tables/tcontacttable.h"
#include "tables/tfreebusytable.h"
#include "tables/tgroupmembertable.h"
#include "tables/thistorytable.h"
#include "tables/tpersistenthashtable.h"
#include "tlogcapture.h"
#include "xml/tcalendarevent.h"
#include "xml/tcontact.h"
#include "xml/thistoryxml.h"
#include "xml/tserialxml.h"
#include "xml/txmldoc.h"

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {
// Writes contacts and history straight into the user's tables, so a test chooses ids, groups and
// read marks itself and the verb under test is the only one involved. No shell is started here;
// the one test that needs it does so itself.
class PageVerbsTest : public UiSessionTest
{
protected:
    void SetUp() override { UiSessionTest::SetUp(); openAnn(); }

    // Hides the base fixture's addContact. The record is saved under the given id, so calling it
    // again with the same id sets that contact back to the given values, which the primary address
    // test relies on.
    void addContact(const std::string& id, const std::string& first, const std::string& last,
                    const std::string& pri, const std::vector<std::string>& alts = {}, int group = 0)
    {
        TContact contact;
        contact.contactID.set(id);
        contact.firstName = first;
        contact.lastName = last;
        contact.email.pri = pri;
        contact.email.alts.resize(alts.size());
        for (size_t i = 0; i < alts.size(); ++i)
            contact.email.alts.at(i) = alts[i];
        // Written at the root of the document, so the fields lie under /Contact, where the primary
        // address test reads them back.
        TXMLDoc record("");
        TSerialXML::toMessage(contact, record, "/");
        ASSERT_TRUE(TContactTable::DbEntry(userId, 0, id).save(record));
        // Group 0 stands for no group and writes no membership row. The id is quoted by hand, so
        // it must not contain a quote itself.
        if (group)
            TGroupMemberTable(userId).insert("GroupID,ContactID", std::to_string(group) + ",'" + id + "'", false);
    }

    // The mark is stored as 1 or 0 and decides whether the entry counts under ACK or unACK in the
    // list.
    void addHistory(const std::string& entryId, bool acknowledged)
    {
        THistoryXML entry;
        entry.entryID = entryId;
        entry.acknowledge = acknowledged ? "1" : "0";
        entry.fullName = "Entry " + entryId;
        TXMLDoc record("");
        TSerialXML::toMessage(entry, record, "/");
        ASSERT_TRUE(THistoryTable::DbEntry(userId).save(record));
    }

    // Returns the matches in the order of the reply, which the sorting checks depend on. A path
    // that matches nothing gives an empty list, as the searches without a hit expect.
    std::vector<std::string> values(const std::string& path)
    {
        std::vector<std::string> found;
        server->last().getValues(path, found);
        return found;
    }
};

// Only the name is escaped, since the searches pass quotes and other odd characters in it; the
// other parts go in as they are. An empty part leaves that filter off.
std::string filters(const std::string& name, const std::string& group, const std::string& sort,
                    const std::string& paging)
{
    return "<Filters><GroupID>" + group + "</GroupID><NameFilter>" + TSerialXML::escapeXML(name) +
           "</NameFilter><SortBy>" + sort + "</SortBy><Paging>" + paging + "</Paging></Filters>";
}
}

TEST_F(PageVerbsTest, ContactSearchFindsByWordStartsAndGroupsSortsAndPages)
{
    // By last name Bob Anders would come first, so the expected order 1, 2, 3 shows that sorting
    // by name starts from the first name. Contact 3 matches "an" only through its second address.
    addContact("1", "Ann", "Lee", "ann@x.org", {}, 3);
    addContact("2", "Bob", "Anders", "bob@y.org");
    addContact("3", "Cy", "Stone", "cy@z.org", {"annex@z.org"}, 3);
    const std::string url = base + "/SearchContacts";
    struct Case
    {
        std::string name, group, sort, paging;
        std::vector<std::string> ids;
        std::string total;
    };
    // Paging is first-last, counted from 0 with both ends included: 0-1 gives two rows, 1-1 gives
    // one, and 2-3 gives the one row that is left. A reversed range such as 20-10, or a single
    // number, is ignored and all rows come back.
    const Case cases[] = {
        {"", "", "Name", "", {"1", "2", "3"}, "3"},
        {"an", "", "Name", "", {"1", "2", "3"}, "3"},   // Ann, Anders, annex@
        {"an le", "", "Name", "", {"1"}, "1"},           // both words must start a part
        {"nn", "", "Name", "", {}, "0"},                 // not the start of a part
        {"", "3", "Name", "", {"1", "3"}, "2"},
        {"", "-1", "Name", "", {"2"}, "1"},              // in no group
        {"", "", "Name", "0-1", {"1", "2"}, "3"},
        {"", "", "Name", "2-3", {"3"}, "3"},
        {"", "", "Name", "1-1", {"2"}, "3"},
        {"", "", "Name", "20-10", {"1", "2", "3"}, "3"},
        {"", "", "Name", "10", {"1", "2", "3"}, "3"},
    };
    for (const Case& c : cases) {
        ASSERT_EQ(server->ask(url, "POST", {filters(c.name, c.group, c.sort, c.paging)}), 200) << c.name;
        EXPECT_EQ(values("/TMsg/TRes/Contacts/Contact/ContactID"), c.ids) << c.name << "|" << c.paging;
        // Total counts the matches before paging, so it stays 3 when 0-1 returns two rows.
        EXPECT_EQ(server->last().getAttribute("/TMsg/TRes/Contacts", "Total"), c.total) << c.name;
        EXPECT_EQ(server->last().getAttribute("/TMsg/TRes/Contacts", "SortedBy"), "Name");
    }
}

TEST_F(PageVerbsTest, HostileSearchTextFindsOnlyWhatItLiterallyNames)
{
    addContact("1", "Ann", "Lee", "ann@x.org");
    // Contacts 2 and 3 form a pair: if _ and % acted as SQL wildcards, "a_" would also find axb
    // and "100%" would also find 1000.
    addContact("2", "a_b", "100%", "o'neil@x.org");
    addContact("3", "axb", "1000", "plain@x.org");
    const std::string url = base + "/SearchContacts";
    struct Case { std::string name; std::vector<std::string> ids; };
    for (const Case& c : {Case{"a_", {"2"}}, Case{"%", {}}, Case{"100%", {"2"}}, Case{"_", {}},
                          Case{"o'n", {"2"}}, Case{"a%", {}}, Case{"' OR '1'='1", {}}, Case{"!", {}},
                          Case{"x') OR 1=1 --", {}}}) {
        ASSERT_EQ(server->ask(url, "POST", {filters(c.name, "", "Name", "")}), 200) << c.name;
        EXPECT_EQ(values("/TMsg/TRes/Contacts/Contact/ContactID"), c.ids) << c.name;
    }
    // Ids and pages that are not numbers never reach the store.
    for (const std::string group : {"1 OR 1=1", "x", "3'"})
        EXPECT_EQ(server->ask(url, "POST", {filters("", group, "Name", "")}), 400) << group;
    // The last range consists of digits only but is too large for a 32-bit integer, and is refused
    // like the malformed ones. A reversed range, by contrast, is well formed and merely ignored.
    for (const std::string paging : {"0-abc", "0-9;", "1e3-2", "0-99999999999"})
        EXPECT_EQ(server->ask(url, "POST", {filters("", "", "Name", paging)}), 400) << paging;
}

TEST_F(PageVerbsTest, ContactSearchRemembersTheSortAndAnswersJsonOnRequest)
{
    addContact("1", "Ann", "Lee", "ann@x.org");
    addContact("2", "Bob", "Stone", "bob@y.org");
    const std::string url = base + "/SearchContacts";
    struct Case { std::string sort; std::string sortedBy; };
    // Default with nothing stored: by status; a chosen sort is stored and
    // becomes the default; a sort without a name is stored as "".
    for (const Case& c : {Case{"Default", "Status"}, Case{"Name", "Name"}, Case{"Default", "Name"},
                          Case{"Status", "Status"}, Case{"Default", "Status"}, Case{"Bogus", ""},
                          Case{"Default", ""}}) {
        // The cases share one stored sort, so their order matters: the third gets Name because the
        // second stored it, and the last gets the empty text that Bogus left behind.
        ASSERT_EQ(server->ask(url, "POST", {filters("", "", c.sort, "")}), 200);
        EXPECT_EQ(server->last().getAttribute("/TMsg/TRes/Contacts", "SortedBy"), c.sortedBy) << c.sort;
    }
    // No flag and an explicit false must both give XML. The flag travels as a second part of the
    // body, beside the filters.
    for (const std::string flag : {"", "<JSON>false</JSON>"}) {
        std::vector<std::string> body{filters("", "", "Name", "")};
        if (!flag.empty())
            body.push_back(flag);
        ASSERT_EQ(server->ask(url, "POST", body), 200);
        EXPECT_EQ(server->last().getReplyKind(), TResponse::ReplyXML) << flag;
    }
    // Only Ann matches "an", so the page 0-0 holds the one hit and Total is 1.
    ASSERT_EQ(server->ask(url, "POST", {filters("an", "", "Name", "0-0"), "<JSON>true</JSON>"}), 200);
    EXPECT_EQ(server->last().getReplyKind(), TResponse::ReplyText);
    const std::string json = server->last().getText();
    // Fixes the layout as well as the values: Total stands before the list and SortedBy after it.
    // Searching backwards from position 0 makes this a prefix test.
    EXPECT_EQ(json.rfind("{\"Total\":\"1\",\"Contacts\":[{\"Contact\":{\"FirstName\":\"Ann\"", 0), 0u) << json;
    EXPECT_NE(json.find("],\"SortedBy\":\"Name\"}"), std::string::npos) << json;
}

TEST_F(PageVerbsTest, HistoryIsListedAcknowledgedAndDeleted)
{
    // Entries 1003 to 1005 are acknowledged and 1001 and 1002 are not, which gives the 3/2
    // expected below.
    for (int i = 1; i <= 5; ++i)
        addHistory(std::to_string(1000 + i), i > 2);
    const std::string url = base + "/History";
    // Leaves the list as the last reply, from which counts() reads, so no other request may come
    // between the two.
    auto list = [&](const std::string& paging) {
        EXPECT_EQ(server->ask(url, "POST", {"<Filters><Paging>" + paging + "</Paging></Filters>"}), 200);
        return values("/TMsg/TRes/Messages/Message/EntryID");
    };
    auto counts = [&] {
        return server->last().getAttribute("/TMsg/TRes/Messages", "ACK") + "/" +
               server->last().getAttribute("/TMsg/TRes/Messages", "unACK");
    };
    // The highest entry id comes first, so the page 0-1 holds 1005 and 1004.
    EXPECT_EQ(list(""), (std::vector<std::string>{"1005", "1004", "1003", "1002", "1001"}));
    EXPECT_EQ(counts(), "3/2");
    EXPECT_EQ(list("0-1"), (std::vector<std::string>{"1005", "1004"}));
    // The counts cover the whole history and do not shrink with the page.
    EXPECT_EQ(counts(), "3/2");
    // Equal ends lift the paging here and all five entries come back, whereas 1-1 in the contact
    // search gives one row.
    EXPECT_EQ(list("3-3").size(), 5u);

    ASSERT_EQ(server->ask(url, "POST", {"<Filters/>", "<JSON>true</JSON>"}), 200);
    EXPECT_EQ(server->last().getText().rfind("{\"ACK\":\"3\",\"unACK\":\"2\",\"Messages\":[", 0), 0u)
        << server->last().getText();

    struct Step { std::string verb; std::string entry; int status; std::string counts; size_t rows; };
    // Each step works on what the step before left. Acknowledging 1001 leaves only 1002 unread,
    // for 4/1; deleting 1005 gives 3/1; DelAll removes the three acknowledged entries and keeps
    // 1002. Once AckAll has marked that one, the second DelAll empties the history.
    const Step steps[] = {
        {"/AckEntry", "1001", 200, "4/1", 5},
        {"/AckEntry", "999", 200, "4/1", 5},          // no such entry: nothing changes
        {"/AckEntry", "1' OR '1'='1", 400, "4/1", 5}, // ids are numbers
        {"/DelEntry", "1002 OR 1=1", 400, "4/1", 5},
        {"/DelEntry", "1005", 200, "3/1", 4},
        {"/DelAll", "", 200, "0/1", 1},               // the unread entry stays
        {"/AckAll", "", 200, "1/0", 1},
        {"/DelAll", "", 200, "0/0", 0},
    };
    for (const Step& s : steps) {
        EXPECT_EQ(server->ask(url + s.verb, "POST", {"<Filters><EntryID>" + TSerialXML::escapeXML(s.entry) +
                                                        "</EntryID></Filters>"}),
                  s.status)
            << s.verb << " " << s.entry;
        // The list is fetched again before counts(), because the reply to the verb itself is not
        // the list.
        EXPECT_EQ(list("").size(), s.rows) << s.verb << " " << s.entry;
        EXPECT_EQ(counts(), s.counts) << s.verb << " " << s.entry;
    }
}

// The end of a load says what the user's copy holds from the mail client.
TEST_F(PageVerbsTest, CalendarReadCountsWhatCameFromTheMailClient)
{
    // Joins events, appointments and contacts, in that order, into one text.
    auto counts = [this] {
        EXPECT_EQ(server->ask(base + "/CalendarRead", "GET"), 200);
        return server->last().getValue("/TMsg/TRes/CalendarRead/Events") + " " +
               server->last().getValue("/TMsg/TRes/CalendarRead/Appointments") + " " +
               server->last().getValue("/TMsg/TRes/CalendarRead/Contacts");
    };
    // Taken before any row is written, so the later numbers come from this test's rows alone.
    EXPECT_EQ(counts(), "0 0 0");
    TCalendarEventList events;
    // e1 to e3 belong to the local contact and make three events. e1 and e2 share the source id
    // "weekly", so with "once" there are two appointments. e4 belongs to contact 17 and is not
    // counted.
    const char* const rows[][3] = {{"e1", TFreeBusyTable::kLocalContact, "weekly"},
                                   {"e2", TFreeBusyTable::kLocalContact, "weekly"},
                                   {"e3", TFreeBusyTable::kLocalContact, "once"},
                                   {"e4", "17", "theirs"}};
    for (const auto& row : rows) {
        // The reference is to the element inside the list, so the fields set below end up in the
        // document.
        TCalendarEvent& event = events.addCopy(TCalendarEvent());
        event.eventID = row[0];
        event.contactID = row[1];
        event.srcID = row[2];
    }
    TXMLDoc doc("");
    TSerialXML::toMessage(events, doc, "/");
    ASSERT_TRUE(TFreeBusyTable::DbEntries(userId, "").write(doc));
    TContact fromMail;
    fromMail.firstName = "Cy";
    fromMail.email.pri = "cy@x.org";
    // The source id is what makes a contact count as coming from the mail client. The second
    // contact has none, so Contacts is 1 although two are stored.
    fromMail.srcID.set("outlook-1");
    ASSERT_FALSE(TContactTable(userId).addContact(fromMail).empty());
    TContact typed;
    typed.email.pri = "dee@x.org";
    ASSERT_FALSE(TContactTable(userId).addContact(typed).empty());
    EXPECT_EQ(counts(), "3 2 1");
}

TEST_F(PageVerbsTest, ProgressUpgradeInfoAndTheUpgradeChoice)
{
    TTaskFsm* machine = TRuntimeRoot::instance().getTaskFsm(userId);
    ASSERT_NE(machine, nullptr);
    // Three different values, so that a mix-up between the fields would show. Both paths below
    // must report the same machine.
    machine->setProgress(3);
    machine->setProgressTotal(7);
    machine->setProgressLabel("download");
    for (const char* path : {"/Progress", "/DownloadProgress"}) {
        ASSERT_EQ(server->ask(base + path, "GET"), 200) << path;
        EXPECT_EQ(server->last().getValue("/TMsg/TRes/Progress/Progress"), "3");
        EXPECT_EQ(server->last().getValue("/TMsg/TRes/Progress/Total"), "7");
        EXPECT_EQ(server->last().getValue("/TMsg/TRes/Progress/Name"), "download");
    }

    ASSERT_EQ(server->ask(base + "/UpgradeInfo", "GET"), 200);
    EXPECT_NE(server->last().getValue("/TMsg/TRes/UpgradeInfo/CurrentVersionID"), "");
    EXPECT_EQ(server->last().getValue("/TMsg/TRes/UpgradeInfo/CurrentWillExpire"), "False");
    // Only the presence of these two elements is checked; unlike the current version, they may be
    // empty.
    EXPECT_TRUE(server->last().exists("/TMsg/TRes/UpgradeInfo/CurrentExpireDate"));
    EXPECT_TRUE(server->last().exists("/TMsg/TRes/UpgradeInfo/NewVersionID"));

    // Set up before the request, because the machine may take the event at once; the check then
    // waits for the line to appear.
    TLogCapture log("Zorbel.RT.TSKFSM");
    EXPECT_EQ(server->ask(base + "/UpgradeChoice", "POST", {"<NOW>true</NOW>"}), 200);
    EXPECT_TRUE(waitUntil([&] { return log.contains("EVENT_USER_UPGRADE_RSP"); }));
}

TEST_F(PageVerbsTest, TheCalendarCommandIsPostedOnlyInTheStatesThatWaitForIt)
{
    TTaskFsm* machine = TRuntimeRoot::instance().getTaskFsm(userId);
    ASSERT_NE(machine, nullptr);
    const std::string url = base + "/CalendarAppCommand";
    struct Case { int state; std::string command; int status; int after; };
    // Both launch states accept Start and move on to LAUNCHING_CALENDAR. The command is matched by
    // exact case, so "start" gets 500 even in a state that waits for it, and CONNECTED refuses the
    // right command. Refused cases expect the state they began with.
    for (const Case& c : {Case{TTaskFsm::MANUAL_CALENDAR_LAUNCH, "Start", 200, TTaskFsm::LAUNCHING_CALENDAR},
                          Case{TTaskFsm::LAUNCH_CALENDAR_FAILED, "Start", 200, TTaskFsm::LAUNCHING_CALENDAR},
                          Case{TTaskFsm::MANUAL_CALENDAR_LAUNCH, "start", 500, TTaskFsm::MANUAL_CALENDAR_LAUNCH},
                          Case{TTaskFsm::CONNECTED, "Start", 500, TTaskFsm::CONNECTED}}) {
        // Changed on the machine's own thread, as every state change is.
        machine->requestState(c.state);
        // The change happens on another thread, so without this wait the command could still meet
        // the state of the case before.
        ASSERT_TRUE(waitUntil([&] { return machine->getStateType() == c.state; })) << c.state;
        TLogCapture log("Zorbel.RT.IF.UI");
        EXPECT_EQ(server->ask(url, "POST", {"<Command>" + c.command + "</Command>"}), c.status) << c.state;
        EXPECT_TRUE(waitUntil([&] { return machine->getStateType() == c.after; })) << c.state;
        if (c.state == TTaskFsm::CONNECTED) {
            // The log gives the refusing state by its number, which for CONNECTED is 18.
            EXPECT_TRUE(log.contains("current state 18"));
        }
    }
    // The last case leaves the machine in CONNECTED, so it is moved out of that state, and the
    // move awaited, before the test ends.
    machine->requestState(TTaskFsm::UNREGISTERED);
    EXPECT_TRUE(waitUntil([&] { return machine->getStateType() == TTaskFsm::UNREGISTERED; }));
}

TEST_F(PageVerbsTest, OptionsAndThePrimaryAddress)
{
    // Changed options are sent to the shell, so it has to be running before the first post.
    startShell();
    TTaskbarClient* client = TRuntimeRoot::instance().getTaskbarClient(userId);
    ASSERT_NE(client, nullptr);

    ASSERT_EQ(server->ask(base + "/Options", "GET"), 200);
    EXPECT_EQ(server->last().getValue("/TMsg/TRes/Options/General/RunAtStartup"), "False");
    // The option starts as False, so in the sequence off, on, on, off only the second and fourth
    // posts change anything, and the shell gets True and then False.
    const std::string off = "<Options><General><RunAtStartup>False</RunAtStartup></General></Options>";
    const std::string on = "<Options><General><RunAtStartup>True</RunAtStartup></General></Options>";
    // Only a change is stored and sent to the shell, once.
    for (const std::string& posted : {off, on, on, off}) {
        EXPECT_EQ(server->ask(base + "/Options", "POST", {posted}), 200);
        ASSERT_EQ(server->ask(base + "/Options", "GET"), 200);
        EXPECT_EQ(server->last().getValue("/TMsg/TRes/Options/General/RunAtStartup"),
                  posted == on ? "True" : "False");
    }
    EXPECT_TRUE(waitUntil([&] { return shell->options().size() == 2; }));
    // The wait above ends as soon as two messages are there; this pause gives a surplus third one
    // time to arrive and fail the comparison.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(shell->options(), (std::vector<std::string>{"True", "False"}));

    struct Case { std::string email; int status; std::string pri; std::vector<std::string> alts; };
    const Case cases[] = {
        {"c@x.org", 200, "c@x.org", {"a@x.org", "b@x.org"}},
        {"B@X.ORG", 200, "b@x.org", {"a@x.org", "c@x.org"}},  // addresses fold case
        {"a@x.org", 200, "a@x.org", {"b@x.org", "c@x.org"}},  // already primary
        {"z@x.org", 500, "a@x.org", {"b@x.org", "c@x.org"}},  // not the contact's
    };
    for (const Case& c : cases) {
        // Sets the contact back to the same addresses for each case, so no case depends on the
        // swap made before it.
        addContact("7", "Ann", "Lee", "a@x.org", {"b@x.org", "c@x.org"});
        EXPECT_EQ(server->ask(base + "/SetPrimaryEmail", "POST",
                             {"<SetPrimaryEmail><ContactID>7</ContactID><Email>" + c.email +
                              "</Email></SetPrimaryEmail>"}),
                  c.status)
            << c.email;
        // Read from the table and not from a reply, to see what was stored; after the refused
        // address the record must be as it was.
        TXMLDoc record("");
        ASSERT_TRUE(TContactTable::DbEntry(userId, 0, "7").load(record));
        EXPECT_EQ(record.getValue("/Contact/Email/Pri"), c.pri) << c.email;
        std::vector<std::string> alts;
        record.getValues("/Contact/Email/Alts/Alt", alts);
        EXPECT_EQ(alts, c.alts) << c.email;
    }
    // There is no contact 8; that gets the same 500 as an address the contact does not have.
    EXPECT_EQ(server->ask(base + "/SetPrimaryEmail", "POST",
                         {"<SetPrimaryEmail><ContactID>8</ContactID><Email>a@x.org</Email></SetPrimaryEmail>"}),
              500);
}

TEST_F(PageVerbsTest, MappedValuesAreKeptPerKey)
{
    const std::string set = base + "/SetMappedValues";
    const std::string get = base + "/GetMappedValues";
    // A request without a single pair or key is refused, for setting and getting alike.
    EXPECT_EQ(server->ask(set, "POST", {"<Pairs/>"}), 500);
    EXPECT_EQ(server->ask(get, "POST", {"<Keys/>"}), 500);
    EXPECT_EQ(server->ask(set, "POST",
                         {"<Pairs><Pair><Key>a</Key><Value>1</Value></Pair><Pair><Key>b'</Key><Value>2</Value>"
                          "</Pair></Pairs>"}),
              200);
    // Setting a key again replaces its value, so a goes from 1 to 3, while b' from the first
    // request stays.
    EXPECT_EQ(server->ask(set, "POST", {"<Pairs><Pair><Key>a</Key><Value>3</Value></Pair></Pairs>"}), 200);
    struct Case { std::string keys; std::vector<std::string> found; };
    // Keys that were not set are left out of the answer instead of coming back empty: asking for a
    // and zz gives a=3 alone. A key with quotes is compared as it stands.
    for (const Case& c : {Case{"<Key>a</Key><Key>zz</Key>", {"a=3"}}, Case{"<Key>b'</Key>", {"b'=2"}},
                          Case{"<Key>zz</Key>", {}}, Case{"<Key>a' OR '1'='1</Key>", {}}}) {
        ASSERT_EQ(server->ask(get, "POST", {"<Keys>" + c.keys + "</Keys>"}),
                  200);
        // Keys and values are read as two separate lists and joined by position, which holds as
        // long as each pair in the reply has both.
        std::vector<std::string> keys = values("/TMsg/TRes/Pairs/Pair/Key");
        std::vector<std::string> vals = values("/TMsg/TRes/Pairs/Pair/Value");
        std::vector<std::string> found;
        for (size_t i = 0; i < keys.size() && i < vals.size(); ++i)
            found.push_back(keys[i] + "=" + vals[i]);
        EXPECT_EQ(found, c.found) << c.keys;
    }
}

TEST_F(PageVerbsTest, PageLinesAreCleanedAndLoggedAtTheirLevel)
{
    struct Case { std::string level; std::string source; std::string logger; std::string written; };
    // The source is appended to Zorbel.Ajax with unsuitable characters dropped: "Cal/../x y" and
    // its line break lose the slashes, the space and the break and become Cal..xy. Dots, dashes
    // and underscores stay, and an empty source uses the bare name. An unknown level such as
    // Verbose is written as ERROR.
    const Case cases[] = {
        {"WARN", "Calendar", "Zorbel.Ajax.Calendar", "WARN"},
        {"FATAL", "", "Zorbel.Ajax", "FATAL"},
        {"TRACE", "a-b_c.d", "Zorbel.Ajax.a-b_c.d", "TRACE"},
        {"Verbose", "Cal/../x y\n", "Zorbel.Ajax.Cal..xy", "ERROR"},
        {"ERROR", "", "Zorbel.Ajax", "ERROR"},
    };
    for (const Case& c : cases) {
        TLogCapture log(c.logger);
        // The message holds a real line break, a tab and the character 0x7f. They must come out as
        // visible escapes, so that one message stays one log line.
        const std::string body = "<AddToLog><LogLevel>" + c.level + "</LogLevel><Source>" + c.source +
                                 "</Source><CurrentTime>12:00</CurrentTime><Log><![CDATA[hel\nlo\t\x7f! "
                                 "index.htm?session=1234]]></Log>"
                                 "</AddToLog>";
        // The verb is served both without a session and under the session's address, which
        // accounts for the two lines expected below.
        EXPECT_EQ(server->ask("/AddToLog", "POST", {body}), 200) << c.level;
        EXPECT_EQ(server->ask(base + "/AddToLog", "POST", {body}), 200) << c.level;
        // Read without waiting, so the lines must be written by the time the replies are in.
        const std::vector<TLogCapture::Line> lines = log.lines();
        ASSERT_EQ(lines.size(), 2u) << c.level;
        EXPECT_EQ(lines[0].text, "[12:00] hel\\nlo\\t\\x7f! index.htm?session=***") << c.level;
        EXPECT_EQ(lines[0].level, c.written) << c.level;
    }
    TLogCapture log("Zorbel.Ajax");
    // Three times the limit, so the logged text must come out cut to exactly the limit. With no
    // level or source given, the line still goes to the bare Zorbel.Ajax logger.
    const std::string longLine(3 * TSvrRuntimeUI::AddToLog::kDefaultLineLimit, 'x');
    EXPECT_EQ(server->ask("/AddToLog", "POST", {"<AddToLog><Log>" + longLine + "</Log></AddToLog>"}), 200);
    ASSERT_EQ(log.lines().size(), 1u);
    EXPECT_EQ(log.lines()[0].text.size(), TSvrRuntimeUI::AddToLog::kDefaultLineLimit);
}
