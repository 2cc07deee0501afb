/*
 * Tests the buddy list table against a real database: its creation, adding and removing buddies,
 * merging received lists, purging and reading. A row belongs to an owner, a buddy and a direction,
 * and a removed buddy stays as a marker row with InList 0. The tests plant rows with chosen times
 * through seed or a raw UPDATE, call the table, and compare the rows as text joined by "|". Where
 * the table takes the time itself, the clock is read before and after the call to bound the
 * result.
 */
#include "p2pstoragefixture.h"
#include "base/ttimestamp.h"
#include "base/ttimings.h"
#include "services/p2pglsincrementaluserlistxml.h"
#include "services/p2pglslist.h"
#include "storage/p2pbuddylisttable.h"

#include <algorithm>
#include <climits>
#include <memory>
#include <set>
#include <tuple>

namespace {
const char* const kTable = "P2PBuddyListTable";
// Compared character by character, so the odd spacing is part of the expectation. The closing
// semicolon belongs to the statement that is run, not to the text read back.
const char* const kCreate =
    "CREATE TABLE P2PBuddyListTable(BuddyListEntryId INTEGER  PRIMARY KEY  AUTOINCREMENT ,OwnerUserId TEXT ,"
    "BuddyUserId TEXT ,InList INTEGER ,UpdateTime INTEGER ,Direction INTEGER , "
    "UNIQUE (OwnerUserId,BuddyUserId,Direction));";

int64_t now()
{
    return TTimestamp::correctedNow().getSeconds();
}

// Builds the text that stored() gives for its default columns: row("x", "a", 1, 50, 0) is
// "x|a|1|50|0". The order of the fields must follow that column list.
std::string row(const std::string& owner, const std::string& buddy, int inList, int64_t time, int direction)
{
    return owner + "|" + buddy + "|" + std::to_string(inList) + "|" + std::to_string(time) + "|" +
           std::to_string(direction);
}

// One record of a received list. The time is in seconds, and present false reports the buddy as
// removed.
struct Entry
{
    std::string buddy;
    int64_t time;
    bool present;
};

// An empty owner or buddy is passed on as it is, which the merge cases use for lists and entries
// that lack an id.
std::unique_ptr<P2PGlsIncrementalUserListXML> listOf(const std::string& owner, bool incremental,
                                                     const std::vector<Entry>& entries)
{
    auto list = std::make_unique<P2PGlsIncrementalUserListXML>(P2PUserId(owner), incremental);
    for (const Entry& entry : entries)
        list->AddEntry(P2PUserId(entry.buddy), entry.time, entry.present);
    return list;
}

// "buddy|present|time" of each entry, in record order.
std::vector<std::string> entriesOf(const P2PGlsIncrementalUserListXML& list)
{
    std::vector<std::string> found;
    for (size_t i = 0; i < list.GetUserList().size(); ++i) {
        const P2PGlsUserListEntryXML& entry = list.GetUserList().at(i);
        found.push_back(entry._userId.get() + "|" + (entry._present.get() ? "1" : "0") + "|" +
                        std::to_string(entry._lastUpdate.get()));
    }
    return found;
}

class P2PBuddyListTableTest : public P2PStorageTest
{
protected:
    // The users the table is told are local. The callback in makeTable reads this set when it is
    // called, so a test can change it after the table was made.
    std::set<P2PUserId> local;

    std::unique_ptr<P2PBuddyListTable> makeTable(const std::string& db = kPeerDb)
    {
        return std::make_unique<P2PBuddyListTable>(mgr.get(), db, [this] { return local; });
    }

    // Owner, buddy, InList, UpdateTime and Direction of each row, sorted.
    std::vector<std::string> stored(const std::string& columns = "OwnerUserId,BuddyUserId,InList,UpdateTime,Direction")
    {
        std::vector<std::string> found = rows(kPeerDb, kTable, columns);
        // Sorting makes the expectations independent of the order in which rows come back. It
        // sorts the joined text, so the first requested column decides first.
        std::sort(found.begin(), found.end());
        return found;
    }

    // Writes the row directly, past the table's own methods, so a test can choose the time and the
    // marker state freely.
    void seed(const std::string& owner, const std::string& buddy, int inList, int64_t time, int direction)
    {
        execute(kPeerDb, "INSERT INTO P2PBuddyListTable(OwnerUserId,BuddyUserId,InList,UpdateTime,Direction) VALUES (" +
                             TDatabase::quote(owner) + "," + TDatabase::quote(buddy) + "," + std::to_string(inList) +
                             "," + std::to_string(time) + "," + std::to_string(direction) + ")");
    }
};
}

TEST_F(P2PBuddyListTableTest, TheTableIsCreatedOnceWithItsExactText)
{
    // Registered by the library before the table is made, or by the table itself.
    for (bool registeredFirst : {true, false}) {
        // The second pass needs another database name, since the first one already has the table
        // and would run no CREATE.
        const std::string db = registeredFirst ? kPeerDb : "fedcba9876543210fedcba9876543210";
        // Starts before the schema is registered, so a CREATE run by either the registration or
        // the constructor is caught.
        StatementLog statements;
        if (registeredFirst)
            mgr->registerSchema(db, P2PBuddyListTable::GetSchema());
        std::unique_ptr<P2PBuddyListTable> table = makeTable(db);
        // A second object on the same database must find the table in place; the count of one
        // CREATE below covers both objects.
        std::unique_ptr<P2PBuddyListTable> second = makeTable(db);
        const std::string text = kCreate;
        // Drops the final semicolon, which the text kept by the database does not have.
        EXPECT_EQ(createdAs(db, kTable), text.substr(0, text.size() - 1)) << registeredFirst;
        EXPECT_TRUE(statements.contains(" rows " + text)) << statements.all();
        const std::vector<std::string> lines = statements.texts();
        EXPECT_EQ(std::count_if(lines.begin(), lines.end(),
                                [](const std::string& line) { return line.find("CREATE") != std::string::npos; }),
                  1)
            << statements.all();
    }
    // Both calls must return the same object, not two equal ones.
    EXPECT_EQ(&P2PBuddyListTable::GetSchema(), &P2PBuddyListTable::GetSchema());
}

TEST_F(P2PBuddyListTableTest, AddingAnEntryTwiceFailsAndKeepsItsRowAndTime)
{
    auto table = makeTable();
    // The third argument is the direction and the last one says whether an existing row may be
    // replaced.
    ASSERT_TRUE(table->AddBuddy(P2PUserId("x"), P2PUserId("a"), 1, false));
    // A time far in the past makes a rewritten row visible: had the refused add touched it, 1000
    // would be gone.
    execute(kPeerDb, "UPDATE P2PBuddyListTable SET UpdateTime=1000");
    EXPECT_FALSE(table->AddBuddy(P2PUserId("x"), P2PUserId("a"), 1, false));
    EXPECT_EQ(stored("BuddyListEntryId,InList,UpdateTime"), std::vector<std::string>{"1|1|1000"});

    // Once per direction; with replace the row is written anew.
    EXPECT_TRUE(table->AddBuddy(P2PUserId("x"), P2PUserId("a"), 0, false));
    const int64_t before = now();
    EXPECT_TRUE(table->AddBuddy(P2PUserId("x"), P2PUserId("a"), 1, true));
    const std::vector<std::string> after = stored("Direction,BuddyListEntryId,UpdateTime");
    ASSERT_EQ(after.size(), 2u);
    // The direction-0 row got id 2. The replaced direction-1 row, checked next, went from id 1 to
    // 3, which shows that it was deleted and inserted again, not updated in place. The first four
    // characters hold direction and id, and the rest is the time.
    EXPECT_EQ(after[0].substr(0, 4), "0|2|");
    EXPECT_EQ(after[1].substr(0, 4), "1|3|");
    EXPECT_GE(std::stoll(after[1].substr(4)), before);
}

TEST_F(P2PBuddyListTableTest, AddRemoveAddLeavesOneFreshRowAndNoMarker)
{
    auto table = makeTable();
    const P2PUserId x("x"), a("a");
    ASSERT_TRUE(table->AddBuddy(x, a, 1, false));
    ASSERT_TRUE(table->RemoveBuddy(x, a, 1));
    // Removing writes a new row with id 2 and InList 0 in place of row 1, so the removal can still
    // be passed on to others.
    EXPECT_EQ(stored("BuddyListEntryId,InList"), std::vector<std::string>{"2|0"});
    // Ages the marker, so that the time checked below can come just from the second add.
    execute(kPeerDb, "UPDATE P2PBuddyListTable SET UpdateTime=1000");
    const int64_t before = now();
    // Succeeds without replace, unlike adding a buddy that is still in the list: a marker does not
    // count as an existing entry.
    ASSERT_TRUE(table->AddBuddy(x, a, 1, false));
    const int64_t after = now();
    const std::vector<std::string> found = stored("BuddyListEntryId,InList,UpdateTime");
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0].substr(0, 4), "3|1|");
    const int64_t time = std::stoll(found[0].substr(4));
    // The table reads the clock between the two readings, so its time must lie within them, even
    // if the second changes during the call.
    EXPECT_GE(time, before);
    EXPECT_LE(time, after);

    // A buddy never added still gets a marker, carried as not present.
    ASSERT_TRUE(table->RemoveBuddy(x, P2PUserId("z"), 1));
    P2PGlsIncrementalUserListXML list("P2PGlsIncrementalUserList", nullptr);
    ASSERT_TRUE(table->GetFullUserList(x, list));
    const std::vector<std::string> entries = entriesOf(list);
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries[0].substr(0, 4), "a|1|");
    EXPECT_EQ(entries[1].substr(0, 4), "z|0|");
}

TEST_F(P2PBuddyListTableTest, ReceivedListsMergeByTheirTimes)
{
    // Lies far enough back that the largest offset used below, 50 seconds, is still in the past
    // and no time gets cut back.
    const int64_t t0 = now() - 1000;
    // The seeds are owner, buddy, InList, UpdateTime and Direction, in the order of seed's
    // parameters. The expected rows must be listed in sorted order, as stored() returns them.
    struct Case
    {
        const char* name;
        std::string owner;
        bool ownerLocal;
        std::vector<std::tuple<std::string, std::string, int, int64_t, int>> seeds;
        bool incremental;
        std::vector<Entry> entries;
        bool result;
        std::vector<std::string> expected;
    };
    // The newest stored time decides. With a row at t0 + 10, a full list whose newest entry is
    // also t0 + 10 changes nothing, because equal is not newer. An incremental list is judged
    // entry by entry against the same time: a at t0 + 5 and c at t0 + 10 are passed over, while b
    // at t0 + 20 replaces its row, although b's own row was as old as t0.
    const Case cases[] = {
        {"a first full list is stored whole", "x", false, {}, false,
         {{"a", t0, true}, {"b", t0 + 1, false}}, true,
         {row("x", "a", 1, t0, 1), row("x", "b", 0, t0 + 1, 1)}},
        {"a full list no newer than the stored rows changes nothing", "x", false,
         {{"x", "a", 1, t0 + 10, 1}}, false, {{"b", t0 + 10, true}, {"a", t0, false}}, true,
         {row("x", "a", 1, t0 + 10, 1)}},
        {"a newer full list replaces every direction-1 row; direction 0 and other owners stay", "x", false,
         {{"x", "a", 1, t0, 1}, {"x", "c", 1, t0, 0}, {"y", "a", 1, t0, 1}}, false,
         {{"b", t0 + 5, true}, {"d", t0 + 6, false}}, true,
         {row("x", "b", 1, t0 + 5, 1), row("x", "c", 1, t0, 0), row("x", "d", 0, t0 + 6, 1),
          row("y", "a", 1, t0, 1)}},
        {"an incremental list adds only entries newer than every stored row", "x", false,
         {{"x", "a", 1, t0 + 10, 1}, {"x", "b", 1, t0, 1}}, true,
         {{"a", t0 + 5, false}, {"b", t0 + 20, false}, {"c", t0 + 10, true}}, true,
         {row("x", "a", 1, t0 + 10, 1), row("x", "b", 0, t0 + 20, 1)}},
        {"an empty full list changes nothing", "x", false, {{"x", "a", 1, t0, 1}}, false, {}, true,
         {row("x", "a", 1, t0, 1)}},
        {"an entry without user id is skipped", "x", false, {}, false, {{"", t0, true}, {"a", t0, true}}, true,
         {row("x", "a", 1, t0, 1)}},
        {"a list without owner is dropped", "", false, {}, false, {{"a", t0, true}}, false, {}},
        {"a list of a local user is never taken from a peer", "x", true, {{"x", "a", 1, t0, 1}}, false,
         {{"b", t0 + 50, true}}, false, {row("x", "a", 1, t0, 1)}},
    };
    auto table = makeTable();
    for (const Case& c : cases) {
        // One table object serves all cases, so the rows and the local users of the previous case
        // must go first.
        execute(kPeerDb, "DELETE FROM P2PBuddyListTable");
        local.clear();
        if (c.ownerLocal)
            local.insert(P2PUserId(c.owner));
        for (const auto& s : c.seeds)
            seed(std::get<0>(s), std::get<1>(s), std::get<2>(s), std::get<3>(s), std::get<4>(s));
        TLogCapture log("Zorbel.P2P.StorageLayer.P2PBuddyListTable");
        EXPECT_EQ(table->StoreUserList(*listOf(c.owner, c.incremental, c.entries)), c.result) << c.name;
        EXPECT_EQ(stored(), c.expected) << c.name;
        // The refused lists are those without an owner and those of a local user. Both must leave
        // a warning as well as return false.
        if (!c.result) {
            EXPECT_TRUE(log.contains("Dropped", "WARN")) << c.name << "\n" << log.all();
        }
    }
}

TEST_F(P2PBuddyListTableTest, AChangeTimeBeyondNowAndTheSkewIsCutBack)
{
    auto table = makeTable();
    // The division brings the timing to seconds, the unit of the stored times.
    const int64_t skew = TTimings::get(TTimings::P2PBuddyListTimeSkew) / 1000000;
    TLogCapture log("Zorbel.P2P.StorageLayer.P2PBuddyListTable");
    const int64_t before = now();
    // INT32_MAX lies far beyond now plus the skew and must be cut, while b, at the current time,
    // must be kept exactly.
    ASSERT_TRUE(table->StoreUserList(*listOf("x", false, {{"a", INT32_MAX, true}, {"b", before, true}})));
    const int64_t after = now();
    const int64_t latest = table->GetLastUpdateTime(P2PUserId("x"));
    // The cut time is the clock during the store plus the skew, so it falls between the two
    // readings, each with the skew added.
    EXPECT_GE(latest, before + skew);
    EXPECT_LE(latest, after + skew);
    EXPECT_TRUE(log.contains("cut back", "WARN")) << log.all();
    // Index 1 is b's row, as the sorted text puts a first.
    EXPECT_EQ(stored("BuddyUserId,UpdateTime")[1], "b|" + std::to_string(before));
}

TEST_F(P2PBuddyListTableTest, ThePurgeSparesTheLocalUsersOwnEntries)
{
    const int64_t age = TTimings::get(TTimings::P2PBuddyListPurgeAge) / 1000000;
    // 100 seconds past the purge age, a margin that the running time of the test does not use up.
    const int64_t old = now() - age - 100;
    const int64_t fresh = now() - 100;
    auto table = makeTable();
    local = {P2PUserId("L")};
    seed("L", "a", 1, old, 1);
    seed("L", "b", 1, old, 0);
    seed("L", "c", 0, old, 1);    // an old marker of a local user
    seed("L", "d", 0, fresh, 1);
    seed("R", "e", 1, old, 1);    // an old copy of a received list
    seed("R", "f", 0, old, 1);
    seed("R", "g", 1, fresh, 1);

    P2PGlsIncrementalUserListXML list("P2PGlsIncrementalUserList", nullptr);
    // Reading the full list also purges: the rows c, e and f are gone afterwards without a call to
    // PurgeOldEntries. For the local user L, old entries with InList 1 stay and the old marker c
    // goes; for R, age alone decides.
    ASSERT_TRUE(table->GetFullUserList(P2PUserId("L"), list));
    EXPECT_EQ(stored(), (std::vector<std::string>{row("L", "a", 1, old, 1), row("L", "b", 1, old, 0),
                                                  row("L", "d", 0, fresh, 1), row("R", "g", 1, fresh, 1)}));
    // L's row b is still stored but is not in the list, because its direction is 0.
    EXPECT_EQ(entriesOf(list), (std::vector<std::string>{"a|1|" + std::to_string(old),
                                                         "d|0|" + std::to_string(fresh)}));

    // A user no longer of this peer ages out like any received list.
    local.clear();
    EXPECT_TRUE(table->PurgeOldEntries());
    // With L no longer local, its old rows a and b go too, and what is left is fresh.
    EXPECT_EQ(stored(), (std::vector<std::string>{row("L", "d", 0, fresh, 1), row("R", "g", 1, fresh, 1)}));
}

TEST_F(P2PBuddyListTableTest, ListsAreReadByDirectionAndTime)
{
    const int64_t t0 = now() - 1000;
    auto table = makeTable();
    // Buddy a has its direction-1 row first and m its direction-0 row first, so the group check
    // below meets both orders. Buddy b is a marker, and c is in direction 0 alone.
    seed("x", "a", 1, t0, 1);
    seed("x", "a", 1, t0 + 3, 0);
    seed("x", "b", 0, t0 + 5, 1);
    seed("x", "c", 1, t0 + 9, 0);
    seed("x", "m", 1, t0, 0);
    seed("x", "m", 1, t0, 1);
    seed("w", "a", 1, t0 + 20, 0);

    P2PGlsIncrementalUserListXML full("P2PGlsIncrementalUserList", nullptr);
    // Set to the opposite beforehand, so the check below proves that GetFullUserList resets the
    // flag.
    full.SetIncremental(true);
    ASSERT_TRUE(table->GetFullUserList(P2PUserId("x"), full));
    EXPECT_FALSE(full.IsIncremental());
    EXPECT_EQ(full.GetUserId(), P2PUserId("x"));
    std::vector<std::string> entries = entriesOf(full);
    std::sort(entries.begin(), entries.end());
    // The direction-1 rows of x, with b's marker included as not present. The time of a is t0 and
    // not t0 + 3, which belongs to its direction-0 row.
    EXPECT_EQ(entries, (std::vector<std::string>{"a|1|" + std::to_string(t0), "b|0|" + std::to_string(t0 + 5),
                                                 "m|1|" + std::to_string(t0)}));

    P2PGlsIncrementalUserListXML since("P2PGlsIncrementalUserList", nullptr);
    // The start time is inclusive: b at exactly t0 + 5 is returned. The newer row c at t0 + 9
    // stays out because of its direction.
    ASSERT_TRUE(table->GetIncrementalUserList(P2PUserId("x"), t0 + 5, since));
    EXPECT_TRUE(since.IsIncremental());
    EXPECT_EQ(entriesOf(since), std::vector<std::string>{"b|0|" + std::to_string(t0 + 5)});

    // Only direction-0 rows: nothing to send.
    P2PGlsIncrementalUserListXML none("P2PGlsIncrementalUserList", nullptr);
    EXPECT_FALSE(table->GetFullUserList(P2PUserId("w"), none));
    EXPECT_TRUE(none.GetUserList().empty());

    // Buddies in the list; one in both directions is a member of the group,
    // whichever row came first.
    P2PGlsList buddies;
    // Planted before the load to show that loading adds to the list and does not clear it.
    buddies.Insert(P2PUserId("keep"), 0);
    ASSERT_TRUE(table->LoadBuddyList(P2PUserId("x"), buddies));
    // The number is 1 for a buddy in both directions, here a and m, and 0 for c, which has one.
    // The marker b is left out.
    EXPECT_EQ(buddies.GetEntries(), (P2PGlsList::Entries{{P2PUserId("a"), 1}, {P2PUserId("c"), 0},
                                                          {P2PUserId("keep"), 0}, {P2PUserId("m"), 1}}));
    P2PGlsList empty;
    EXPECT_FALSE(table->LoadBuddyList(P2PUserId("nobody"), empty));
    EXPECT_TRUE(empty.Empty());

    // Every row of the owner counts, whatever its direction or InList.
    EXPECT_EQ(table->GetLastUpdateTime(P2PUserId("x")), t0 + 9);
    EXPECT_EQ(table->GetLastUpdateTime(P2PUserId("nobody")), -1);
}

TEST_F(P2PBuddyListTableTest, IdsWithQuotesAreStoredAsTheyAreAndTouchNoOtherRow)
{
    // Placed in a condition without quoting, this text would close its literal early and match
    // other rows. The row of y is there to show that none was touched.
    const std::string hostile = "a' OR '1'='1";
    const P2PUserId owner("o'brien");
    auto table = makeTable();
    seed("y", "b", 1, now() - 10, 1);
    ASSERT_TRUE(table->AddBuddy(owner, P2PUserId(hostile), 1, false));
    ASSERT_TRUE(table->RemoveBuddy(owner, P2PUserId(hostile), 1));
    ASSERT_TRUE(table->AddBuddy(owner, P2PUserId(hostile), 1, false));
    // Unquoted, this would end the value list and run a DELETE of its own. It arrives as a buddy
    // id in a received list, so it takes the path of StoreUserList and not of AddBuddy.
    const std::string injected = "x'); DELETE FROM P2PBuddyListTable;--";
    ASSERT_TRUE(table->StoreUserList(*listOf(hostile, false, {{injected, now(), true}})));
    // One row for o'brien shows that add, remove and add again matched the same quoted ids
    // throughout.
    EXPECT_EQ(stored("OwnerUserId,BuddyUserId,InList"),
              (std::vector<std::string>{hostile + "|" + injected + "|1", "o'brien|" + hostile + "|1", "y|b|1"}));
    P2PGlsList buddies;
    ASSERT_TRUE(table->LoadBuddyList(owner, buddies));
    EXPECT_TRUE(buddies.Contains(P2PUserId(hostile)));
    P2PGlsIncrementalUserListXML list("P2PGlsIncrementalUserList", nullptr);
    ASSERT_TRUE(table->GetFullUserList(P2PUserId(hostile), list));
    EXPECT_EQ(list.GetUserList().at(0)._userId.get(), injected);
}
