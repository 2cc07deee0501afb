/*
 * Writes rows through observed tables, then checks what comes back as changed after a given time,
 * both as one document per record and as the single change list that is turned into JSON. The
 * fixture registers the schemas and the team adapter before any reader is built, because a reader
 * settles in its constructor whether its table can be read. Writes and soft deletes stamp the
 * rows, and a time taken between two batches separates old changes from new ones. The last test
 * inserts its rows by plain SQL instead, to set times and delete marks that such writes would not
 * leave. Refused requests, failing selects and totals are checked along the way.
 */
#include "base/tuitimestamp.h"
#include "database/tdatabase_resultset.h"
#include "database/tdatabase_table.h"
#include "database/tdatabaseinstance.h"
#include "database/tobservedtable.h"
#include "database/tserialxmldbchanges.h"
#include "database/txmldbadapter.h"
#include "database/txmldbchanges.h"
#include "tlogcapture.h"
#include "tstorefixture.h"
#include "tteamadapter.h"
#include "xml/tgroupinfoxml.h"
#include "xml/txmldoc.h"

#include <chrono>
#include <stdexcept>
#include <thread>

namespace {

using DB = TDatabase;

// Becomes the file name "c.db", so it has to pass TDatabaseMgr::isValidName; a reader given a name
// that does not is left invalid.
const char* kDb = "c";

// Only the table's own columns are declared here. The lastmod and deleted columns that the reader
// works with come from ObservedSchema.
class NotesSchema : public TObservedTable::ObservedSchema
{
public:
    NotesSchema() : TObservedTable::ObservedSchema("Notes")
    {
        addColumn("Key", DB::TEXT);
        addColumn("Title", DB::TEXT);
        addColumn("Kind", DB::INTEGER);
        setPrimaryKey("Key");
    }
};

// The key is an integer here, yet a delete entry carries it as text: the list gives "2" for group
// 2.
class GroupsSchema : public TObservedTable::ObservedSchema
{
public:
    GroupsSchema() : TObservedTable::ObservedSchema("Groups")
    {
        addColumn("GroupID", DB::INTEGER);
        addColumn("Name", DB::TEXT);
        addColumn("NumContacts", DB::INTEGER);
        setPrimaryKey("GroupID");
    }
};

using ObservedTeamsSchema = TeamsSchema<TObservedTable::ObservedSchema>;

// Derives from the plain TableSchema, so getTable gives no TObservedTable for it and the reader's
// dynamic_cast yields null. A change request for it must therefore be refused although the schema
// is registered.
class PlainSchema : public DB::TableSchema
{
public:
    PlainSchema() : DB::TableSchema("Plain")
    {
        addColumn("Key", DB::TEXT);
        setPrimaryKey("Key");
    }
};

// The polling form of the pages: an "Update" holding the record, or the
// delete action with the key.
class TableChanges : public TXMLDbChanges
{
public:
    using TXMLDbChanges::TXMLDbChanges;
    // Key of a record that makeUpdate leaves out; empty leaves out none.
    std::string dropKey;

protected:
    std::shared_ptr<TXMLDoc> makeUpdate(TXMLDoc& record) override
    {
        // A null document means no entry, so read must skip it rather than put a null into the
        // list. The path takes the record under whatever tag it was read with.
        if (!dropKey.empty() && record.getValue("/*/Key") == dropKey)
            return nullptr;
        auto doc = std::make_shared<TXMLDoc>("Update");
        doc->addSubXml("/Update", record);
        return doc;
    }
    std::shared_ptr<TXMLDoc> makeDelete(const std::string& key, TXMLDoc&) override
    {
        // A delete is told by its key alone; the record's remaining columns are not passed on.
        auto doc = std::make_shared<TXMLDoc>("Update");
        doc->addChild("/Update", "Action", "Delete");
        doc->addChild("/Update", "Key", key);
        return doc;
    }
};

class Changes : public StoreTest
{
protected:
    void SetUp() override
    {
        StoreTest::SetUp();
        // The hook is static and so outlives the test; TearDown puts updateUITimestampFile back
        // for the tests that follow.
        TObservedTable::setUITimestampHook(nullptr);
        // The registry is shared by all tests and is given a bare pointer to this test's manager.
        TXMLDbAdapter::getRegistry().setDbMgr(mgr.get());
        mgr->registerSchema(kDb, TObservedTable::UpdateTimeTable::schema());
        mgr->registerSchema(kDb, schemaOf<NotesSchema>());
        mgr->registerSchema(kDb, schemaOf<GroupsSchema>());
        mgr->registerSchema(kDb, schemaOf<ObservedTeamsSchema>());
        mgr->registerSchema(kDb, schemaOf<MembersSchema>());
        mgr->registerSchema(kDb, schemaOf<PlainSchema>());
        std::vector<std::string> memberColumns = {"Member"};
        // Teams needs an adapter of its own because its records take in the Member column of a
        // joined table. Notes and Groups have none registered here, and their tests rely on
        // getAdapter answering for them all the same.
        TXMLDbAdapter::getRegistry().registerAdapter(
            kDb, std::make_shared<TeamAdapter>(*mgr, kDb, schemaOf<ObservedTeamsSchema>(), memberColumns));
    }
    void TearDown() override
    {
        // Cleared before the base fixture tears down, so that the shared registry does not carry
        // this test's manager into the next one.
        TXMLDbAdapter::getRegistry().setDbMgr(nullptr);
        TObservedTable::setUITimestampHook(updateUITimestampFile);
        StoreTest::TearDown();
    }

    void put(const std::string& table, const std::string& columns, const std::string& values)
    {
        // Goes through the observed table, which stamps the row with the time of the change;
        // writing an existing key again makes it a new change. A failed ASSERT leaves only this
        // helper, and the test itself runs on.
        ASSERT_EQ(mgr->getTable(kDb, table)->insertOrReplace(columns, values), 0);
    }
    void remove(const std::string& table, const DB::Condition& condition)
    {
        // On an observed table this is a soft delete: the row stays with its mark set and a new
        // time, which is how a later read can report the key.
        ASSERT_EQ(mgr->getTable(kDb, table)->deleteWhere(condition.text()), 0);
    }
    // A time after every change so far; the next change is later than it.
    TTimestamp mark()
    {
        // Times are stored in milliseconds and a row counts as changed only when its time is
        // greater than the mark. Without the pause on either side, a write in the mark's own
        // millisecond would fall on the wrong side of it.
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
        TTimestamp now;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
        return now;
    }
    static std::string texts(const std::shared_ptr<TXMLDbChanges::DocumentList>& docs)
    {
        // One piece per document: an update gives its key, a colon and the title, as in "a:new
        // a;", and a delete gives "Deleteb:;". Parts a document lacks add nothing, so one
        // expression serves both forms.
        std::string all;
        for (const auto& doc : *docs)
            all += doc->getValue("/Update/Note/Key") + doc->getValue("/Update/Action") + doc->getValue("/Update/Key") +
                   ":" + doc->getValue("/Update/Note/Title") + ";";
        return all;
    }
};

TEST_F(Changes, ChangeAndDeleteAfterTheMarkComeBackAsUpdateAndDelete)
{
    put("Notes", "Key,Title,Kind", "'a','old a',1");
    put("Notes", "Key,Title,Kind", "'b','old b',1");
    put("Notes", "Key,Title,Kind", "'c','untouched',1");
    TTimestamp since = mark();
    put("Notes", "Key,Title,Kind", "'a','new a',2");
    remove("Notes", DB::Condition("Key", DB::EQUAL, "b"));

    TableChanges changes(mgr.get(), kDb, "Notes", "Note");
    ASSERT_TRUE(changes.isValid());
    auto docs = changes.read(since, DB::Condition(), "Key");
    ASSERT_EQ(docs->size(), 2u);
    EXPECT_EQ((*docs)[0]->getValue("/Update/Note/Key"), "a");
    EXPECT_EQ((*docs)[0]->getValue("/Update/Note/Title"), "new a");
    EXPECT_EQ((*docs)[0]->getValue("/Update/Note/Kind"), "2");
    // The delete mark is selected along with the record's columns and must be taken out before the
    // record is handed on.
    EXPECT_EQ((*docs)[0]->count("/Update/Note/deleted"), 0);
    EXPECT_EQ((*docs)[1]->getValue("/Update/Action"), "Delete");
    EXPECT_EQ((*docs)[1]->getValue("/Update/Key"), "b");
    EXPECT_EQ((*docs)[1]->count("/Update/Note"), 0);

    // Nothing after the last change; everything not purged since long ago.
    EXPECT_TRUE(changes.read(mark(), DB::Condition(), "")->empty());
    EXPECT_EQ(texts(changes.read(TTimestamp(apr_time_t(0)), DB::Condition(), "Key")),
              "a:new a;Deleteb:;c:untouched;");
    // Deletes are not gathered at one end: they keep their place in the order asked for.
    EXPECT_EQ(texts(changes.read(TTimestamp(apr_time_t(0)), DB::Condition(), "Key DESC")),
              "c:untouched;Deleteb:;a:new a;");
}

TEST_F(Changes, RowChangedAtSinceIsNotReportedAgain)
{
    put("Notes", "Key,Title,Kind", "'a','t',1");
    DB::Table plain(mgr.get(), kDb, "Notes");
    DB::ResultSet result(plain.driverConfig());
    plain.selectWhere(result, "lastmod", "Key='a'");
    // The row's own stored time is used as the mark, to hit the boundary exactly.
    TTimestamp stamped(result.getString(0), TTimestamp::MILLISECONDS);
    TableChanges changes(mgr.get(), kDb, "Notes", "Note");
    EXPECT_TRUE(changes.read(stamped, DB::Condition(), "")->empty());
    // getTime counts microseconds, so 1000 less is one millisecond earlier, the smallest step the
    // stored times can show.
    EXPECT_EQ(changes.read(TTimestamp(stamped.getTime() - 1000), DB::Condition(), "")->size(), 1u);
}

TEST_F(Changes, ConditionRestrictsAndEmptyResultsAreDropped)
{
    TTimestamp since = mark();
    put("Notes", "Key,Title,Kind", "'a','x',1");
    put("Notes", "Key,Title,Kind", "'b','y',2");
    put("Notes", "Key,Title,Kind", "'c','z',2");
    TableChanges changes(mgr.get(), kDb, "Notes", "Note");
    EXPECT_EQ(texts(changes.read(since, DB::Condition("Kind", DB::EQUAL, 2), "Key")), "b:y;c:z;");
    changes.dropKey = "b";
    EXPECT_EQ(texts(changes.read(since, DB::Condition(), "Key")), "a:x;c:z;");
}

TEST_F(Changes, RecordSpanningJoinedRowsIsOneEntry)
{
    TTimestamp since = mark();
    put("Teams", "TeamId,Name", "'t1','Red'");
    put("Teams", "TeamId,Name", "'t2','Blue'");
    put("Members", "TeamId,Member", "'t1','ann'");
    put("Members", "TeamId,Member", "'t1','bob'");
    TableChanges changes(mgr.get(), kDb, "Teams", "Team");
    // The reader joins only neighbouring rows into a record, so the order has to start with the
    // team. The join gives three rows, t1 with ann, t1 with bob and t2 without a member, which
    // must become two records.
    auto docs = changes.read(since, DB::Condition(), "Teams.TeamId, Members.Member");
    ASSERT_EQ(docs->size(), 2u);
    EXPECT_EQ((*docs)[0]->getValue("/Update/Team/TeamId"), "t1");
    EXPECT_EQ((*docs)[0]->count("/Update/Team/Member"), 2);
    EXPECT_EQ((*docs)[0]->getValue("/Update/Team/Member[2]"), "bob");
    EXPECT_EQ((*docs)[1]->getValue("/Update/Team/Name"), "Blue");
}

// The table name and the condition of a change request come from the pages.
TEST_F(Changes, RequestsNameRegisteredObservedTablesAndSafeConditionsOnly)
{
    put("Notes", "Key,Title,Kind", "'a','x',1");
    put("Notes", "Key,Title,Kind", "'b','y',2");
    TTimestamp since(apr_time_t(0));
    struct Case
    {
        const char* table;
        const char* filter;
        bool accepted;
        const char* keys;
    };
    // A filter may name columns of the main table, with or without its name in front. Always-true
    // comparisons, second statements, subqueries, unknown columns and columns of another
    // registered table are refused.
    const Case cases[] = {
        {"Notes", "", true, "a:x;b:y;"},
        {"Notes", "Kind=2", true, "b:y;"},
        {"Notes", "Notes.Title = 'x' OR Key='b'", true, "a:x;b:y;"},
        {"Notes", "1=1", false, ""},
        {"Notes", "Key='a'; DROP TABLE Notes", false, ""},
        {"Notes", "Key=(SELECT Key FROM Notes)", false, ""},
        {"Notes", "Secret='1'", false, ""},
        {"Notes", "Plain.Key='a'", false, ""},
        {"NoSuchTable", "", false, ""},
        {"Plain", "", false, ""}, // registered, but not observed
        {"Notes; DROP TABLE Notes", "", false, ""},
        {"TableUpdateTime", "", false, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.table) + " / " + c.filter);
        TableChanges changes(mgr.get(), kDb, c.table, "Note");
        std::shared_ptr<TXMLDbChanges::DocumentList> docs;
        std::string error;
        EXPECT_EQ(changes.readRequest(since, c.filter, "Key", docs, error), c.accepted);
        if (c.accepted)
            EXPECT_EQ(texts(docs), c.keys);
        else
            EXPECT_FALSE(error.empty());
    }
    // Both rows are still there, so none of the DROP TABLE texts was run.
    EXPECT_EQ(mgr->getTable(kDb, "Notes")->countAll(DB::Condition()), 2);
    // The program's own read of an unknown table is a broken invariant.
    TableChanges unknown(mgr.get(), kDb, "NoSuchTable", "Note");
    // The same invalid reader gives readRequest an error to answer but makes read throw, since
    // here the program itself chose the table.
    EXPECT_FALSE(unknown.isValid());
    EXPECT_THROW(unknown.read(since, DB::Condition(), ""), std::runtime_error);
}

TEST_F(Changes, FailingSelectIsLoggedAndGivesAnEmptyList)
{
    put("Notes", "Key,Title,Kind", "'a','x',1");
    TLogCapture log("Zorbel.RT.STOR");
    TableChanges changes(mgr.get(), kDb, "Notes", "Note");
    // The unknown column in the order makes the select fail. The caller gets an empty list, not
    // null, so only the log tells this from a read without changes.
    EXPECT_TRUE(changes.read(TTimestamp(apr_time_t(0)), DB::Condition(), "NoColumn")->empty());
    EXPECT_TRUE(log.contains("Error selecting changes from Notes", "ERROR")) << log.all();
}

using GroupChanges = TSerialXMLDbChanges<TGroupInfoXML>;

TEST_F(Changes, GroupChangeListAsTheBrowserPagesReadIt)
{
    put("Groups", "GroupID,Name,NumContacts", "1,'Friends',3");
    put("Groups", "GroupID,Name,NumContacts", "2,'Work',5");
    put("Groups", "GroupID,Name,NumContacts", "3,'Family',1");
    TTimestamp since = mark();
    put("Groups", "GroupID,Name,NumContacts", "1,'Friends \"A\"',4");
    remove("Groups", DB::Condition("GroupID", DB::EQUAL, 2));

    GroupChanges builder(mgr.get(), kDb, "Groups", "Group");
    std::unique_ptr<TSerialXML::Branch> list = builder.getChanges(since, "", "GroupID");
    ASSERT_NE(list, nullptr);
    std::string json;
    list->toJSON(json);
    // The text is compared whole, so member order and escaping count too. Total is the number of
    // live groups, 1 and 3, not of entries; group 3 is unchanged and therefore not listed.
    EXPECT_EQ(json, "{\"Table\":\"Groups\",\"Total\":\"2\",\"ChangeList\":["
                    "{\"Change\":{\"Group\":{\"Name\":\"Friends \\\"A\\\"\",\"GroupID\":\"1\",\"NumContacts\":\"4\"}}},"
                    "{\"Change\":{\"Delete\":{\"ID\":\"2\"}}}]}");
    TXMLDoc doc;
    TSerialXML::toMessage(*list, doc, "/");
    EXPECT_EQ(doc.count("//Update"), 0);
}

TEST_F(Changes, ChangeListEdges)
{
    put("Groups", "GroupID,Name,NumContacts", "1,'a',0");
    put("Groups", "GroupID,Name,NumContacts", "2,'b',0");
    TTimestamp since = mark();
    put("Groups", "GroupID,Name,NumContacts", "7,'brief',0");
    // The insert and the delete meet in one row, of which only the last state is left to read.
    remove("Groups", DB::Condition("GroupID", DB::EQUAL, 7));

    GroupChanges builder(mgr.get(), kDb, "Groups", "Group");
    auto list = builder.changes(since, "", "");
    ASSERT_NE(list, nullptr);
    // Added and deleted after the mark: only the delete.
    ASSERT_EQ(list->changeList.size(), 1u);
    EXPECT_FALSE(list->changeList.at(0).update.isPresent());
    EXPECT_EQ(list->changeList.at(0).remove.value().id.get(), "7");
    EXPECT_EQ(list->total.get(), 2);

    // Later than the last change: no list at all; at it: an empty one.
    TTimestamp last = mgr->getTable(kDb, "Groups") ? dynamic_cast<TObservedTable&>(*mgr->getTable(kDb, "Groups")).getUpdateTime()
                                                   : TTimestamp();
    // One millisecond past the table's update time. Null here comes with an empty error, which is
    // what tells "nothing changed" from a refusal.
    EXPECT_EQ(builder.changes(TTimestamp(last.getTime() + 1000), "", ""), nullptr);
    EXPECT_TRUE(builder.error().empty());
    auto atLast = builder.changes(last, "", "");
    ASSERT_NE(atLast, nullptr);
    EXPECT_EQ(atLast->changeList.size(), 0u);
    EXPECT_EQ(atLast->total.get(), 2);

    // The where text restricts both the entries and the total.
    auto some = builder.changes(TTimestamp(apr_time_t(0)), "Name='a'", "");
    ASSERT_NE(some, nullptr);
    EXPECT_EQ(some->changeList.size(), 1u);
    EXPECT_EQ(some->total.get(), 1);

    // A refused request gives no list and says why.
    EXPECT_EQ(builder.changes(TTimestamp(apr_time_t(0)), "Name='a' OR 1=1", ""), nullptr);
    EXPECT_FALSE(builder.error().empty());
    // SQLite's own catalogue exists in every database file, but no schema is registered for it, so
    // it cannot be asked for.
    GroupChanges unknown(mgr.get(), kDb, "sqlite_master", "Group");
    EXPECT_EQ(unknown.getChanges(TTimestamp(apr_time_t(0)), "", ""), nullptr);
    EXPECT_FALSE(unknown.error().empty());
}

// "Team": its key and name, the member rows left aside.
class TeamXML : public TSerialXML::Branch
{
public:
    explicit TeamXML(TSerialXML::Branch* parent = nullptr) : Branch("Team", parent) {}
    // The tag handed in is ignored; the branch is named "Team" either way.
    TeamXML(const char*, TSerialXML::Branch* parent) : TeamXML(parent) {}

    TSerialXML::String teamId{"TeamId", this};
    TSerialXML::String name{"Name", this};
};

// From mark 0 the total comes with the rows instead of a count of its own,
// and a left join to a table without rows is left out: the list must be the
// one a mark just after 0 gives, which counts apart and joins every table,
// also for values no write of the program leaves (no time, a time of 0 or
// before it, text for a time; a deleted mark of NULL, 2, text or 1.0).
TEST_F(Changes, FromMarkZeroTheListIsTheOneItsOwnCountAndJoinsGive)
{
    // Plain SQL on the instance bypasses the observed table, which would set lastmod and deleted
    // itself.
    std::shared_ptr<TDatabaseInstance> instance = mgr->getInstance(kDb);
    ASSERT_NE(instance, nullptr);
    ASSERT_NE(mgr->getTable(kDb, "Groups"), nullptr);
    ASSERT_NE(mgr->getTable(kDb, "Teams"), nullptr);
    ASSERT_NE(mgr->getTable(kDb, "Members"), nullptr);
    // The times and marks of every row: lastmod, deleted.
    const char* const rows[] = {"5,0",    "5,1",  "5,NULL", "5,2",  "5,'x'",  "NULL,0", "0,0",
                                "-5,1",   "-5,0", "'later',0", "'later',1", "5,1.0", "5,0.5", "7,0"};
    int changed = 0;
    for (size_t i = 0; i < sizeof rows / sizeof rows[0]; ++i) {
        // Keys count from 1, so a row's key is its place in the array: "NULL,0" is 6 and
        // "'later',0" is 10. NumContacts gets the same number.
        const std::string key = std::to_string(i + 1);
        ASSERT_EQ(instance->execute(changed, "INSERT INTO Groups(lastmod,deleted,GroupID,Name,NumContacts) VALUES (" +
                                                 std::string(rows[i]) + "," + key + ",'g" + key + "'," + key + ");"),
                  0);
        ASSERT_EQ(instance->execute(changed, "INSERT INTO Teams(lastmod,deleted,TeamId,Name) VALUES (" +
                                                 std::string(rows[i]) + ",'t" + key + "','team " + key + "');"),
                  0);
    }
    const auto listOf = [](auto& builder, const TTimestamp& since, const std::string& where) {
        auto list = builder.changes(since, where, "");
        // A missing list becomes "none", so it cannot compare equal to a list without entries.
        std::string json = "none";
        if (list) {
            json.clear();
            list->toJSON(json);
        }
        return json;
    };
    const TTimestamp zero{apr_time_t(0)};
    // One millisecond: above 0, so the total is counted by a select of its own, yet below the
    // smallest positive time in the rows, 5, so the same rows count as changed.
    const TTimestamp justAfter{apr_time_t(1000)};
    GroupChanges groups(mgr.get(), kDb, "Groups", "Group");
    TSerialXMLDbChanges<TeamXML> teams(mgr.get(), kDb, "Teams", "Team");
    // The live rows are 1, 4, 5, 6, 7, 9, 10, 13 and 14, which makes 9. The condition takes away
    // row 1 and leaves 8.
    for (const char* where : {"", "NumContacts>3"}) {
        SCOPED_TRACE(where);
        const std::string all = listOf(groups, zero, where);
        EXPECT_EQ(all, listOf(groups, justAfter, where));
        // Live: deleted 0, 2, 0.5 and text are not 1; NULL is not counted, and
        // 1.0 is stored as 1.
        EXPECT_NE(all.find(*where ? "\"Total\":\"8\"" : "\"Total\":\"9\""), std::string::npos) << all;
        // Changed: every time above 0, text above any number; not NULL, 0 or -5.
        EXPECT_EQ(all.find("\"GroupID\":\"6\""), std::string::npos) << all;
        EXPECT_NE(all.find("\"GroupID\":\"10\""), std::string::npos) << all;
    }
    // No member yet: the join is left out; then with members, two on one team.
    EXPECT_EQ(listOf(teams, zero, ""), listOf(teams, justAfter, ""));
    ASSERT_EQ(instance->execute(changed, "INSERT INTO Members(TeamId,Member,Rank) VALUES ('t1','ann',1),('t1','bob',2),"
                                         "('t3','cy',1),('t6','dee',1);"),
              0);
    // Team t1 now comes on two joined rows. The total must stay 9, which holds only while distinct
    // keys are counted and not rows.
    const std::string joined = listOf(teams, zero, "");
    EXPECT_EQ(joined, listOf(teams, justAfter, ""));
    EXPECT_NE(joined.find("\"Total\":\"9\""), std::string::npos) << joined;
    // A condition on the joined table keeps it in the count.
    const DB::Condition firstRank("Members.Rank", DB::EQUAL, int64_t(1));
    std::string ranked, rankedJustAfter;
    // The condition is passed as an object because a filter text is checked against the main
    // table's schema alone, where a column of Members is unknown.
    teams.changesWhere(zero, firstRank, "")->toJSON(ranked);
    teams.changesWhere(justAfter, firstRank, "")->toJSON(rankedJustAfter);
    EXPECT_EQ(ranked, rankedJustAfter);
    // Rank 1 selects t1, t3 and t6, but the delete mark of t3 is NULL, so it is not counted.
    EXPECT_NE(ranked.find("\"Total\":\"2\""), std::string::npos) << ranked;
}

}
