// The contacts table's listings: every contact read in one pass, a stop
// asked for in the middle of one, and the look-ups a listing is made of.
#include "base/tstoprequest.h"
#include "database/tdatabase_resultset.h"
#include "database/tdatabase_selectlist.h"
#include "database/tdbchangereader.h"
#include "database/tserialxmldbchanges.h"
#include "database/txmldbadapter.h"
#include "tables/tgroupmembertable.h"
#include "tcontacttablefixture.h"

// The listing reads each row into the record it made last; reading each row
// at its record's path, as the listing did before, gives the same list.
TEST_F(ContactsTable, AListingIsWhatReadingEachRowAtItsRecordsPathGives)
{
    TContactList list;
    for (int i = 0; i < 40; ++i) {
        const std::string n = std::to_string(i);
        fill(list.addCopy(TContact()), "id" + n, i % 3 ? "F\xc3\xa9 \"" + n + "'" : "", "<L>&]]>\r\n\t" + n,
             i % 7 ? "p" + n + "@x" : "", std::vector<std::string>(static_cast<size_t>(i % 4), "alt" + n + "@x"));
        if (i % 5 == 0)
            list.at(i).srcID.set("src" + n);
    }
    ASSERT_TRUE(writeSet(list));
    // A contact in two groups is listed once.
    TGroupMemberTable::DbEntries membership(db, "ContactID='id3'");
    TXMLDoc members("");
    members.fromBuffer("<GroupMembers><GroupMember><GroupID>4</GroupID><ContactID>id3</ContactID></GroupMember>"
                       "<GroupMember><GroupID>5</GroupID><ContactID>id3</ContactID></GroupMember></GroupMembers>",
                       1000);
    ASSERT_TRUE(membership.write(members));

    TXMLDoc listed;
    ASSERT_TRUE(TContactTable::DbEntries(db, "").read(listed));

    auto adapter = TXMLDbAdapter::getRegistry().getAdapter(db, TContactTable::kTableName, "Contact");
    ASSERT_TRUE(adapter);
    TContactTable table(db);
    TDatabase::SelectList columns = adapter->getFields();
    TDatabase::Query query;
    TDatabase::ResultSet result(table.driverConfig());
    ASSERT_EQ(table.select(result, columns, query), 0);
    TXMLDoc byPath;
    byPath.reset("Contacts");
    for (int i = 0, rows = result.rowCount(); i != rows; ++i) {
        byPath.addNode("/Contacts", "Contact");
        adapter->readRow(byPath, "/Contacts/Contact[" + std::to_string(i + 1) + "]", columns, result);
        result.nextRow();
    }
    EXPECT_EQ(listed.toString(), byPath.toString());
    std::vector<std::string> ids;
    listed.getValues("/Contacts/Contact/ContactID", ids);
    EXPECT_EQ(ids.size(), 40u);

    // Written as text with no tree: the list element as the document writes it.
    std::string text;
    ASSERT_TRUE(TContactTable::DbEntries(db, "").readElementText(text));
    const std::string whole = listed.toString();
    const size_t at = whole.find("<Contacts>");
    ASSERT_NE(at, std::string::npos);
    EXPECT_EQ(text, whole.substr(at, whole.find_last_not_of('\n') + 1 - at));
}

// A stop asked of the thread's work ends a listing early: no list, rather
// than a part of one that looks whole.
TEST_F(ContactsTable, AListingAskedToStopEndsWithoutAList)
{
    TContactList list;
    const int count = 2000;
    for (int i = 0; i < count; ++i)
        fill(list.addCopy(TContact()), std::to_string(10000 + i), "F", "L" + std::to_string(i), "p@x", {});
    ASSERT_TRUE(writeSet(list));
    TContactTable::DbEntries set(db, "");
    TStopRequest stop;
    TStopRequest::Scope scope(stop);
    auto listedIds = [&] {
        TXMLDoc doc;
        const bool read = set.read(doc);
        std::vector<std::string> ids;
        doc.getValues("/Contacts/Contact/ContactID", ids);
        return std::make_pair(read, ids.size());
    };
    EXPECT_EQ(listedIds(), std::make_pair(true, size_t(count)));
    stop.raise();
    EXPECT_EQ(listedIds(), std::make_pair(false, size_t(0)));
    TJSONBuilder json;
    json.openObjectWithPair("Total", "0");
    set.writeJson(json);
    EXPECT_LT(json.str().size(), size_t(count) * 10) << "the JSON list ends early too";
    std::string text;
    ASSERT_TRUE(set.readElementText(text));
    EXPECT_EQ(text.find("</Contacts>"), std::string::npos) << "the text ends early too";
    stop.clear();
    EXPECT_EQ(listedIds(), std::make_pair(true, size_t(count)));
}

TEST_F(ContactsTable, AnAddressLookUpFindsOnlyWhatTheAddressLiterallyNames)
{
    TContactList list;
    fill(list.addCopy(TContact()), "100", "Ann", "Lee", "a_b@x.org", {});
    fill(list.addCopy(TContact()), "200", "Bob", "Stone", "bob@y.org", {"50%off@shop.com", "back\\slash@z.org"});
    ASSERT_TRUE(writeSet(list));
    TContactTable table(db);
    struct Case { std::string text; std::string id; };
    for (const Case& c : {Case{"%", ""}, Case{"_", ""}, Case{"'", ""}, Case{"a%", ""}, Case{"a_b@", "100"},
                          Case{"axb@x.org", ""}, Case{"50%off", "200"}, Case{"5_%off", ""},
                          Case{"back\\slash", "200"}, Case{"back\\", "200"}, Case{"\\", ""}, Case{"' OR 1=1 --", ""}})
        EXPECT_EQ(table.findByDataLike(c.text), c.id) << c.text;
}

// A change read of every contact (no condition) skips the group join and
// its DISTINCT; it gives the rows and order the read through them gives:
// keys out of their written order, a contact in two groups, a deleted one.
TEST_F(ContactsTable, AChangeReadOfEveryContactIsTheReadThroughTheGroupJoin)
{
    ASSERT_TRUE(writeKeysOutOfOrder());
    TGroupMemberTable::DbEntries membership(db, "ContactID='100' OR ContactID='m'");
    TXMLDoc doc("");
    doc.fromBuffer("<GroupMembers><GroupMember><GroupID>4</GroupID><ContactID>100</ContactID></GroupMember>"
                   "<GroupMember><GroupID>5</GroupID><ContactID>100</ContactID></GroupMember>"
                   "<GroupMember><GroupID>5</GroupID><ContactID>m</ContactID></GroupMember></GroupMembers>",
                   1000);
    ASSERT_TRUE(membership.write(doc));
    TContactTable::DbEntry(db, 0, "B").remove();

    // A condition that selects everything still reads through the join.
    const TDatabase::Condition always("1 = 1");
    const TTimestamp start(apr_time_t(0));
    TSerialXMLDbChanges<TContact> changes(mgr.get(), db, TContactTable::kTableName, "Contact");
    std::string whole;
    std::string joined;
    ASSERT_TRUE(changes.writeJSON(start, TDatabase::Condition(), "", whole));
    ASSERT_TRUE(changes.writeJSON(start, always, "", joined));
    EXPECT_EQ(whole, joined);
    EXPECT_NE(whole.find("\"m\""), std::string::npos);

    std::vector<std::string> keys;
    std::vector<std::string> joinedKeys;
    TDbChangeReader reader(mgr.get(), db, TContactTable::kTableName, "Contact", getLogger("test"));
    reader.read(start, TDatabase::Condition(), "",
                [&](bool, const std::string& key, TXMLDoc& record) { keys.push_back(key + record.toString()); });
    reader.read(start, always, "",
                [&](bool, const std::string& key, TXMLDoc& record) { joinedKeys.push_back(key + record.toString()); });
    EXPECT_EQ(keys, joinedKeys);
    EXPECT_EQ(keys.size(), 5u);
}

// Every contact read in ranges of keys at once, each on its own connection,
// gives the read of all: wherever the ranges meet, and where the table cuts
// them (its keys at each half, third or quarter of the key order).
TEST_F(ContactsTable, EveryContactReadInRangesOfKeysIsTheReadOfAll)
{
    using Connection = TDatabaseMgr::Connection;
    EXPECT_TRUE(TContactTable::keyParts(db, Connection::Reading, 2).empty());
    ASSERT_TRUE(writeKeysOutOfOrder());
    TContactTable::DbEntry(db, 0, "B").remove();

    using Changes = TSerialXMLDbChanges<TContact>;
    const TTimestamp start(apr_time_t(0));
    std::string whole = "before";
    ASSERT_TRUE(Changes(mgr.get(), db, TContactTable::kTableName, "Contact").writeJSON(start, {}, "", whole));
    auto rangesAt = [](const std::vector<std::string>& cuts) {
        return TDatabase::Condition::rangesBetween("Contacts.ContactID", cuts);
    };
    std::vector<std::vector<TDatabase::Condition>> rangesOfEachRead;
    // Before every key, after the last one; several cuts, two of them at
    // one key (an empty range between).
    for (const char* key : {"", "100", "101", "B", "a", "m", "z"})
        rangesOfEachRead.push_back(rangesAt({key}));
    rangesOfEachRead.push_back(rangesAt({"100", "B", "m"}));
    rangesOfEachRead.push_back(rangesAt({"B", "B", "z"}));
    for (size_t count : {2, 3, 4})
        rangesOfEachRead.push_back(TContactTable::keyParts(db, Connection::Reading, count));
    for (const std::vector<TDatabase::Condition>& ranges : rangesOfEachRead) {
        ASSERT_GE(ranges.size(), 2u);
        SCOPED_TRACE(ranges[1].text());
        std::vector<Changes::Part> parts;
        for (size_t at = 0; at < ranges.size(); ++at)
            parts.push_back({ranges[at], TDatabaseMgr::reading(at)});
        std::string text = "before";
        Changes inParts(mgr.get(), db, TContactTable::kTableName, "Contact");
        EXPECT_TRUE(inParts.writeJSONInParts(start, {}, "", parts, text));
        EXPECT_EQ(text, whole);
    }
    // The table's own cuts among its five keys in order ("100", "200", "B",
    // the deleted one, "a", "m"): at the middle, the thirds, the quarters.
    const struct
    {
        size_t count;
        std::vector<std::string> cuts;
    } tableCuts[] = {{2, {"B"}}, {3, {"200", "a"}}, {4, {"200", "B", "a"}}};
    for (const auto& expected : tableCuts) {
        std::vector<std::string> texts, expectedTexts;
        for (const TDatabase::Condition& range : TContactTable::keyParts(db, Connection::Reading, expected.count))
            texts.push_back(range.text());
        for (const TDatabase::Condition& range : rangesAt(expected.cuts))
            expectedTexts.push_back(range.text());
        EXPECT_EQ(texts, expectedTexts);
    }
    EXPECT_TRUE(TContactTable::keyParts(db, Connection::Reading, 1).empty());

    // One more contact, first in key order: the quarters are cut anew.
    TContactList more;
    fill(more.addCopy(TContact()), "0", "Al", "First", "al@x", {});
    ASSERT_TRUE(writeSet(more));
    std::vector<std::string> texts, expectedTexts;
    for (const TDatabase::Condition& range : TContactTable::keyParts(db, Connection::Reading, 4))
        texts.push_back(range.text());
    for (const TDatabase::Condition& range : rangesAt({"100", "B", "a"}))
        expectedTexts.push_back(range.text());
    EXPECT_EQ(texts, expectedTexts);
}
