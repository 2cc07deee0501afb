/*
 * Tests a record spread over three tables: a meeting, its participants, and the participants'
 * responses, which are stored apart but appear inside each participant's element. Two field
 * classes supply the record sets of the child tables, both limited to one meeting by its Guid, and
 * the e-mail then ties a response to its person. Saving takes the document apart along these
 * lines, loading puts it together again, and removing the meeting clears the child tables as well.
 */
#include "database/tdatabase_table.h"
#include "database/tdatabase_tableschema.h"
#include "database/txmldbadapter.h"
#include "database/txmldbadapter_fields.h"
#include "database/txmldbentries.h"
#include "database/txmldbentry.h"
#include "tlogcapture.h"
#include "tstorefixture.h"
#include "xml/txmldoc.h"

namespace {

using DB = TDatabase;

const char* kDb = "n";

// Meetings with participants; each participant's response lives in a child
// table keyed by the meeting and the participant's e-mail.
class MeetingsSchema : public DB::TableSchema
{
public:
    MeetingsSchema() : DB::TableSchema("Meetings")
    {
        addColumn("Guid", DB::TEXT);
        addColumn("Subject", DB::TEXT);
        setPrimaryKey("Guid");
    }
};

// A meeting has several people, so Guid cannot be the key here; a generated Id is.
class PeopleSchema : public DB::TableSchema
{
public:
    PeopleSchema() : DB::TableSchema("MeetingPeople")
    {
        addColumn("Id", DB::INTEGER);
        addColumn("Guid", DB::TEXT);
        addColumn("Email", DB::TEXT);
        setPrimaryKey("Id", true);
    }
};

// Guid and Email together lead to the person a row belongs to; Id only numbers the rows.
class ResponsesSchema : public DB::TableSchema
{
public:
    ResponsesSchema() : DB::TableSchema("MeetingResponses")
    {
        addColumn("Id", DB::INTEGER);
        addColumn("Guid", DB::TEXT);
        addColumn("Email", DB::TEXT);
        addColumn("Answer", DB::TEXT);
        setPrimaryKey("Id", true);
    }
};

// Builds the set of child rows of one meeting. The condition on Guid confines REPLACE to that
// meeting, so saving it leaves the rows of others alone, and ordering by the generated Id returns
// items in the order they were stored.
std::shared_ptr<TXMLDbEntries> rowsOf(TDatabaseMgr* mgr, const char* table, const char* list, const char* item,
                                      const std::string& guid)
{
    return std::make_shared<TXMLDbEntries>(mgr, kDb, table, item, list,
                                           DB::Query(DB::Condition("Guid", DB::EQUAL, guid), "Id"),
                                           TXMLDbEntries::REPLACE);
}

class PeopleField : public TXMLDbAdapter::SubrecordField
{
public:
    explicit PeopleField(TDatabaseMgr* mgr) : SubrecordField("People", "Guid", "Person"), _mgr(mgr) {}
    std::shared_ptr<TXMLDbEntries> makeEntries(const std::string& guid) override
    {
        return rowsOf(_mgr, "MeetingPeople", "People", "Person", guid);
    }
    // Borrowed from the fixture; the field does not own the manager.
    TDatabaseMgr* _mgr;
};

class ResponseField : public TXMLDbAdapter::NestedSubrecordField
{
public:
    // The inner path tells where the parts go: into the Person elements under /People, matched by
    // their Email.
    explicit ResponseField(TDatabaseMgr* mgr)
        : NestedSubrecordField("Resp", "Guid", InnerPath{"/People", "Person", "Email", ""}), _mgr(mgr)
    {
    }
    std::shared_ptr<TXMLDbEntries> makeEntries(const std::string& guid) override
    {
        return rowsOf(_mgr, "MeetingResponses", "Resp", "Resp", guid);
    }
    TDatabaseMgr* _mgr;
};

class NestedParts : public StoreTest
{
protected:
    void SetUp() override
    {
        StoreTest::SetUp();
        TXMLDbAdapter::getRegistry().setDbMgr(mgr.get());
        mgr->registerSchema(kDb, schemaOf<MeetingsSchema>());
        mgr->registerSchema(kDb, schemaOf<PeopleSchema>());
        mgr->registerSchema(kDb, schemaOf<ResponsesSchema>());
        auto adapter = std::make_shared<TXMLDbAdapter>(schemaOf<MeetingsSchema>(), "Meeting");
        // The people first: the responses live under their elements.
        adapter->addField(std::make_shared<PeopleField>(mgr.get()));
        adapter->addField(std::make_shared<ResponseField>(mgr.get()));
        TXMLDbAdapter::getRegistry().registerAdapter(kDb, adapter);
    }
    void TearDown() override
    {
        // Cleared first, since the base class destroys the manager.
        TXMLDbAdapter::getRegistry().setDbMgr(nullptr);
        StoreTest::TearDown();
    }
};

TEST_F(NestedParts, EachInnerItemGetsItsOwnPartBackAndApostrophesDoNotBreakTheMatch)
{
    // One address contains an apostrophe and one a double quote, so neither kind of quoting alone
    // can hold all of them when items are matched. The person in the middle has no response.
    std::string text = "<Meeting><Guid>g1</Guid><Subject>Plan</Subject><People>"
                       "<Person><Email>o'neil@x</Email><Resp><Answer>yes</Answer></Resp></Person>"
                       "<Person><Email>ann@x</Email></Person>"
                       "<Person><Email>bo\"b@x</Email><Resp><Answer>no</Answer></Resp></Person>"
                       "</People></Meeting>";
    TXMLDoc doc;
    doc.fromBuffer(text.c_str(), int(text.size()));
    TXMLDbEntry entry(mgr.get(), kDb, "Meetings", "Meeting", "g1");
    ASSERT_TRUE(entry.save(doc));
    // Only people with a Resp element produce a row, hence 2 for three people.
    EXPECT_EQ(DB::Table(mgr.get(), kDb, "MeetingResponses").countAll(DB::Condition("Guid='g1'")), 2);

    TXMLDoc loaded;
    ASSERT_TRUE(entry.load(loaded));
    EXPECT_EQ(loaded.count("/Meeting/People/Person"), 3);
    EXPECT_EQ(loaded.getValue("/Meeting/People/Person[1]/Email"), "o'neil@x");
    EXPECT_EQ(loaded.getValue("/Meeting/People/Person[1]/Resp/Answer"), "yes");
    // The address is left out of the response because the enclosing Person already has it.
    EXPECT_EQ(loaded.count("/Meeting/People/Person[1]/Resp/Email"), 0);
    // The round trip is not exact here: a person saved without a response comes back with an empty
    // Resp element.
    EXPECT_EQ(loaded.count("/Meeting/People/Person[2]/Resp"), 1);
    EXPECT_EQ(loaded.getValue("/Meeting/People/Person[2]/Resp"), "");
    EXPECT_EQ(loaded.getValue("/Meeting/People/Person[3]/Resp/Answer"), "no");

    entry.remove();
    EXPECT_EQ(DB::Table(mgr.get(), kDb, "MeetingResponses").countAll(DB::Condition()), 0);
    EXPECT_EQ(DB::Table(mgr.get(), kDb, "MeetingPeople").countAll(DB::Condition()), 0);
    // Capturing starts just before the failing load, so the single text expected is the warning of
    // that load.
    TLogCapture capture("Zorbel.RT.XMLDB", log4cxx::Level::getWarn());
    EXPECT_FALSE(entry.load(loaded));
    ASSERT_EQ(capture.texts().size(), 1u);
    EXPECT_EQ(capture.texts()[0], "no match for primary key g1 on table Meetings");
}

}
