/*
 * Checks a user's history of access events from building an entry to soft-deleting it. add() turns
 * an entry into an XML document and saves it; read() runs a query into a document and parses the
 * list back out. An entry built from a contact id takes name and address while it is constructed,
 * so the contact has to be added first. Entry ids rise in the order of creation, and the
 * newest-first order and the pages rest on that.
 */
#include "database/tdatabase_table.h"
#include "database/tdatabasemgr.h"
#include "database/tobservedtable.h"
#include "database/txmldbadapter.h"
#include "tables/tcontacttable.h"
#include "tables/tgroupmembertable.h"
#include "tables/thistorytable.h"
#include "tdatabasefoldertest.h"
#include "xml/taccessrequest.h"
#include "xml/tcontact.h"
#include "xml/tsearchfilters.h"
#include "xml/tserialxml.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace {

using DB = TDatabase;

const char* kDb = "h7";

// The contacts table (whose names the entries take) and the history of one
// user in a private data folder.
class HistoryTable : public TDatabaseFolderTest
{
protected:
    HistoryTable() : TDatabaseFolderTest("history") {}
    void declare() override
    {
        mgr->registerSchema(kDb, TContactTable::schema());
        mgr->registerSchema(kDb, TObservedTable::UpdateTimeTable::schema());
        mgr->registerSchema(kDb, TGroupMemberTable::schema());
        mgr->registerSchema(kDb, THistoryTable::schema());
        TXMLDbAdapter::getRegistry().registerAdapter(kDb, std::make_shared<TContactTable::TContactDbAdapter>(kDb));
    }

    // Returns the new contact's id; the caller takes an empty one as a failure.
    std::string addContact(const char* first, const char* last, const char* email)
    {
        TContact contact;
        contact.firstName = first;
        contact.lastName = last;
        contact.email.pri = email;
        return TContactTable(kDb).addContact(contact);
    }

    bool add(const THistoryXML& entry)
    {
        // The root is named Message, the same element under which read() looks for the list.
        TXMLDoc doc("Message");
        TSerialXML::toMessage(entry, doc, "/");
        return THistoryTable::DbEntry(kDb).save(doc);
    }

    // The entries a query reads, newest first.
    THistoryList read(const DB::Query& query)
    {
        TXMLDoc doc;
        // The result is not checked here: a query that matches no rows simply gives an empty list,
        // which the delete test relies on.
        THistoryTable::DbEntries(kDb, query).read(doc);
        THistoryList list;
        TSerialXML::fromMessage(list, doc, "/Message");
        return list;
    }

    int count(const DB::Condition& condition)
    {
        return THistoryTable::DbEntries(kDb, THistoryTable::orderByEntryIdDesc(condition)).count();
    }
};

TAccessRequest request()
{
    TAccessRequest request;
    request.contactID = "c1";
    // The quotes in the message have to be escaped when the request becomes the JSON body of an
    // entry.
    request.requestBody.message = "may I \"see\"?";
    return request;
}

TEST_F(HistoryTable, ANewEntryTakesItsPersonFromTheContactAndItsBodyFromTheCause)
{
    // The apostrophe has to survive SQL, and the capitals in the address show that the entry keeps
    // it in lower case.
    const std::string id = addContact("Ann", "O'Neil", "Ann@X.org");
    ASSERT_FALSE(id.empty());
    THistoryTable::NewEntryXML entry(kDb, HISTORY_ACCESS_REQUEST_RECEIVED, id, request());
    ASSERT_TRUE(add(entry));

    THistoryList list = read(THistoryTable::orderByEntryIdDesc(DB::Condition()));
    ASSERT_EQ(list.size(), 1u);
    const THistoryXML& back = list.at(0);
    EXPECT_EQ(back.type.get(), HISTORY_ACCESS_REQUEST_RECEIVED);
    EXPECT_EQ(back.acknowledge.get(), "0");
    EXPECT_EQ(back.fullName.get(), "Ann O'Neil");
    EXPECT_EQ(back.email.get(), "ann@x.org");
    EXPECT_EQ(back.entryID.get(), entry.entryID.get());
    const std::string body = back.body.get();
    // rfind() with position 0 can match only at the start, so this is a test for the prefix.
    EXPECT_EQ(body.rfind("{\"Request\":{", 0), 0u) << body;
    EXPECT_EQ(body.substr(body.size() - 2), "}}");
    std::string json;
    back.toJSON(json);
    // In the entry's own JSON the body stands as a nested object, not as a quoted string.
    EXPECT_NE(json.find("\"Body\":{\"Request\":{"), std::string::npos) << json;
    // The field holds a numeric type, but the row stores its name as text.
    EXPECT_EQ(DB::Table(mgr.get(), kDb, "History").countAll(DB::Condition("Type='AccessRequestReceived'")), 1);
}

TEST_F(HistoryTable, AnUnknownContactGivesABlankNameAndNoAddress)
{
    // No contact is added in this test, so the lookup finds nothing, and the quotes in the id must
    // not upset the query. The name becomes a single space rather than an empty string.
    THistoryTable::NewEntryXML entry(kDb, HISTORY_REMOTE_ACCESS_CHANGE, "nobody' OR '1'='1", request());
    EXPECT_EQ(entry.fullName.get(), " ");
    EXPECT_EQ(entry.email.get(), "");
}

TEST_F(HistoryTable, EntriesTheUserCausedStartAcknowledged)
{
    // What the user did, sent or changed locally, starts at 1 because there is nothing new to see.
    // What came from others starts at 0 and waits to be acknowledged.
    const std::vector<std::pair<int, const char*>> cases = {
        {HISTORY_REMOTE_ACCESS_CHANGE, "0"}, {HISTORY_LOCAL_ACCESS_CHANGE, "1"},
        {HISTORY_ACCESS_REQUEST_SENT, "1"},   {HISTORY_ACCESS_REQUEST_RECEIVED, "0"},
        {HISTORY_ACCESS_RESPONSE_SENT, "1"},  {HISTORY_ACCESS_RESPONSE_RECEIVED, "0"},
        {HISTORY_SPACE_RESPONSE_RECEIVED, "0"}, {7, "0"}};
    for (const auto& c : cases) {
        EXPECT_EQ(THistoryTable::NewEntryXML::initialAcknowledge(c.first), c.second) << c.first;
        // This constructor takes name and address directly, with no contact lookup, and still
        // folds the address to lower case.
        THistoryTable::NewEntryXML entry(c.first, "Bo", "BO@x.org", request());
        EXPECT_EQ(entry.acknowledge.get(), c.second);
        EXPECT_EQ(entry.email.get(), "bo@x.org");
    }
}

TEST_F(HistoryTable, PagesAreNewestFirst)
{
    std::vector<std::string> ids;
    for (int i = 0; i < 5; ++i) {
        THistoryTable::NewEntryXML entry(HISTORY_SPACE_RESPONSE_RECEIVED, "Bo", "bo@x.org", request());
        ids.push_back(entry.entryID.get());
        ASSERT_TRUE(add(entry));
    }
    TSearchFilters filters;
    // Positions count from 0 and include both ends. "1-2" skips the newest entry, ids[4], and
    // gives ids[3] and then ids[2].
    filters.paging = "1-2";
    THistoryList page = read(THistoryTable::pageQuery(filters));
    ASSERT_EQ(page.size(), 2u);
    EXPECT_EQ(page.at(0).entryID.get(), ids[3]);
    EXPECT_EQ(page.at(1).entryID.get(), ids[2]);

    filters.paging = "0-9";
    // The limit is last - first + 1, here 9 - 0 + 1 = 10, and the offset is the first position.
    EXPECT_EQ(THistoryTable::pageQuery(filters).text(), " ORDER BY EntryID DESC  LIMIT 10 OFFSET 0");
    // A reversed or empty range adds no LIMIT, so all five entries come back.
    for (const char* paging : {"9-0", ""}) {
        filters.paging = paging;
        EXPECT_EQ(THistoryTable::pageQuery(filters).text(), " ORDER BY EntryID DESC ");
        EXPECT_EQ(read(THistoryTable::pageQuery(filters)).size(), 5u);
    }
}

TEST_F(HistoryTable, EntriesAreAcknowledgedOneOrAll)
{
    // Made back to back, often within one millisecond: the ids still differ.
    std::vector<std::string> ids;
    for (int i = 0; i < 3; ++i) {
        THistoryTable::NewEntryXML entry(HISTORY_ACCESS_RESPONSE_RECEIVED, "Bo", "bo@x.org", request());
        ids.push_back(entry.entryID.get());
        ASSERT_TRUE(add(entry));
    }
    EXPECT_EQ(count(THistoryTable::acknowledgedCondition(false)), 3);
    // Takes the condition as SQL text and marks the rows it matches. One id changes one entry,
    // leaving 2 of 3 open; the later call with the open entries as its condition marks the rest.
    THistoryTable(kDb).acknowledgeAll(THistoryTable::entryIdCondition(ids[1]).text());
    EXPECT_EQ(count(THistoryTable::acknowledgedCondition(false)), 2);
    EXPECT_EQ(count(THistoryTable::acknowledgedCondition(true)), 1);
    THistoryTable(kDb).acknowledgeAll(THistoryTable::acknowledgedCondition(false).text());
    EXPECT_EQ(count(THistoryTable::acknowledgedCondition(false)), 0);
    EXPECT_EQ(read(THistoryTable::orderByEntryIdDesc(THistoryTable::acknowledgedCondition(true))).size(), 3u);
}

TEST_F(HistoryTable, EntriesAreDeletedOneOrAllAndStayAsDeletedRows)
{
    std::vector<std::string> ids;
    for (int i = 0; i < 3; ++i) {
        THistoryTable::NewEntryXML entry(HISTORY_LOCAL_ACCESS_CHANGE, "Bo", "bo@x.org", request());
        ids.push_back(entry.entryID.get());
        ASSERT_TRUE(add(entry));
    }
    THistoryTable::DbEntries(kDb, THistoryTable::orderByEntryIdDesc(THistoryTable::entryIdCondition(ids[0]))).remove();
    // An empty condition still leaves deleted entries out of what is read.
    EXPECT_EQ(read(THistoryTable::orderByEntryIdDesc(DB::Condition())).size(), 2u);
    THistoryTable::DbEntries(kDb, THistoryTable::orderByEntryIdDesc(THistoryTable::allEntriesCondition())).remove();
    EXPECT_EQ(read(THistoryTable::orderByEntryIdDesc(DB::Condition())).size(), 0u);
    // Counting on the plain table shows the marked rows: all three are still stored.
    EXPECT_EQ(DB::Table(mgr.get(), kDb, "History").countAll(DB::Condition("deleted=1")), 3);
}

}
