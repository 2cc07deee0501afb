/*
 * Tests how contacts are packed into the DATA column, found, filtered, sorted, paged, written as
 * JSON, given a sharing status and handed new ids. Contacts are built with fill and stored singly
 * with save or as a set with writeSet, then checked through TContactTable, through the row adapter
 * or with raw SQL. Several tests run a fast path and a plain one over the same rows and compare
 * their texts. Row counts are exact, so a test relies on starting with an empty table. The id
 * clock is reached through a static method and outlives a single test, so tests about ids start
 * from its present value or the system time, not from a fixed number.
 */
#include "database/tdatabase_resultset.h"
#include "database/tdatabase_selectlist.h"
#include "database/tserialxmldbchanges.h"
#include "database/txmldbadapter.h"
#include "tables/tcontacttable.h"
#include "tables/tgroupmembertable.h"
#include "tables/tidclock.h"
#include "tcontacttablefixture.h"
#include "tlogcapture.h"
#include "tuserdatabasefixture.h"
#include "xml/tcontactlist.h"
#include "xml/tjsonbuilder.h"
#include "xml/tsearchcontactfilterxml.h"
#include "xml/tserialxml.h"
#include "xml/tstatusentryxml.h"
#include "xml/txmldoc.h"

#include <set>
#include <stdexcept>
#include <thread>

namespace {

// Follows two contacts through one filter object that is changed step by step, so each check
// depends on the fields the earlier ones left set.
TEST_F(ContactsTable, ScenarioStoredFoundSearchedSortedPagedAndWrittenAsJson)
{
    writeAnnAndBob();
    TContactTable table(db);
    // Found by any address, whatever its case.
    EXPECT_EQ(table.findByDataLike("a.lee@WORK"), "100");
    EXPECT_EQ(table.findByDataLike("bob@b.net"), "200");
    EXPECT_EQ(table.findByDataLike("nobody@"), "");

    TSearchContactFilterXML filter;
    // "an" begins Ann and "le" begins Lee, so contact 100 matches; nothing of Bob Stone's begins
    // with either word.
    filter.nameFilter = "an le";
    EXPECT_EQ(idsOf(TContactTable::SearchFilter(filter)), std::vector<std::string>({"100"}));
    filter.nameFilter = "";
    filter.sortBy = TSearchContactFilterXML::NAME;
    EXPECT_EQ(idsOf(TContactTable::SearchFilter(filter)), std::vector<std::string>({"100", "200"}));
    // Paging is an inclusive range of positions counted from zero: "1-1" is one contact, the
    // second by name.
    filter.paging = "1-1";
    EXPECT_EQ(idsOf(TContactTable::SearchFilter(filter)), std::vector<std::string>({"200"}));

    filter.paging = "0-19";
    // The alternates form one object that repeats the key "Alt". A parser keeping one value per
    // key would lose an address, so the text itself is compared.
    EXPECT_EQ(page(filter),
              "{\"Total\":\"2\",\"Contacts\":["
              "{\"Contact\":{\"FirstName\":\"Ann\",\"LastName\":\"Lee\",\"Email\":{\"Pri\":\"ann@x.org\","
              "\"Alts\":[{\"Alt\":\"ann@home.net\",\"Alt\":\"a.lee@work.com\"}]},\"ContactID\":\"100\","
              "\"Status\":\"000\"}},"
              "{\"Contact\":{\"FirstName\":\"Bob\",\"LastName\":\"Stone\",\"Email\":{\"Pri\":\"bob@y.org\","
              "\"Alts\":[{\"Alt\":\"bob@b.net\"}]},\"ContactID\":\"200\",\"Status\":\"000\"}}]}");

    // Sorted by status: the contact who grants access comes first.
    TStatusEntryXML status;
    status.contactID = "200";
    status.remoteAccess.set(1);
    ASSERT_TRUE(table.writeBuddyStatus(status));
    // Remote access sorts in descending order ahead of the name, so Bob's 1 puts him before Ann,
    // who has no status yet.
    filter.sortBy = TSearchContactFilterXML::STATUS;
    EXPECT_EQ(idsOf(TContactTable::SearchFilter(filter)), std::vector<std::string>({"200", "100"}));
    // The filter still carries its sort order and the page 0-19; the count has to cope with both.
    TContactTable::DbEntries counted(db, TContactTable::SearchFilter(filter));
    EXPECT_EQ(counted.count(), 2);
}

TEST_F(ContactsTable, DataColumnRoundTripAndJsonOfOneRow)
{
    TContact ann;
    fill(ann, "1", "Ann", "Lee", "pa", {"pb"});
    ASSERT_TRUE(save(ann, 0, "1"));
    // Each value has a colon before it, the first one included: first name, last name, primary
    // address, alternates. The leading colon matters because a search looks for a colon followed
    // by the word.
    EXPECT_EQ(raw("SELECT DATA FROM Contacts"), ":Ann:Lee:pa:pb");
    // Saving a contact leaves the sharing columns NULL, yet the status read back below is "000",
    // so NULL has to read as zero.
    EXPECT_EQ(raw("SELECT OnZorbel FROM Contacts"), "NULL");

    TContact back;
    ASSERT_TRUE(load("1", back));
    EXPECT_EQ(back.firstName.get(), "Ann");
    EXPECT_EQ(back.lastName.get(), "Lee");
    EXPECT_EQ(back.email.pri.get(), "pa");
    ASSERT_EQ(back.email.alts.size(), 1u);
    EXPECT_EQ(back.email.alts.at(0).get(), "pb");
    EXPECT_EQ(back.status.get(), "000");

    TSearchContactFilterXML all;
    // The expected Total is 2 although one contact is stored, so this figure does not count the
    // contacts listed.
    EXPECT_EQ(page(all), "{\"Total\":\"2\",\"Contacts\":[{\"Contact\":{\"FirstName\":\"Ann\",\"LastName\":\"Lee\","
                         "\"Email\":{\"Pri\":\"pa\",\"Alts\":[{\"Alt\":\"pb\"}]},\"ContactID\":\"1\","
                         "\"Status\":\"000\"}}]}");
}

// The change lists read a contact straight from its row: the same record,
// field for field, as reading the row's document gives.
TEST_F(ContactsTable, AContactReadFromItsRowIsTheContactItsDocumentGives)
{
    // The samples cover a contact with nothing filled in, markup and quotes, separators with an
    // empty alternate in the middle, and text beyond ASCII.
    TContactList list;
    fill(list.addCopy(TContact()), "1", "", "", "", {});
    fill(list.addCopy(TContact()), "2", "<b>&amp;", "O'Neil \"Q\"", "Mixed@Case.ORG", {"A@B.c"});
    fill(list.addCopy(TContact()), "3", "a:b\\c", "\\:", "x:y@z", {"one@x", "", "Three@X"});
    fill(list.addCopy(TContact()), "4", "\xc3\xa9t\xc3\xa9", "]]>", "p@x", {});
    list.at(3).srcID.set("src-4");
    ASSERT_TRUE(writeSet(list));
    writeAnnAndBob();
    // Gives one row filled status columns, so that both NULL and set values are read.
    ASSERT_TRUE(TContactTable(db).writeBuddyStatus(annOnZorbel("z1")));

    auto adapter = TXMLDbAdapter::getRegistry().getAdapter(db, TContactTable::kTableName, "Contact");
    ASSERT_TRUE(adapter);
    // Without this check the comparison could pass or fail for reasons that have nothing to do
    // with reading a record from its row.
    ASSERT_TRUE(adapter->readsRecord(TContact()));
    TDatabase::SelectList fields = adapter->getFields();
    TDatabase::Query all;
    TContactTable table(db);
    TDatabase::ResultSet result(table.driverConfig());
    ASSERT_EQ(table.select(result, fields, all), 0);
    // Four contacts from the list, plus Ann and Bob.
    ASSERT_EQ(result.rowCount(), 6);
    for (int i = 0; i < result.rowCount(); ++i) {
        TXMLDoc doc("Contact");
        // Both readers take the row the result stands on and leave it there, so nextRow comes
        // after the second one. Moving on between them would compare two different contacts.
        adapter->readRow(doc, "/Contact", fields, result);
        TContact fromDocument;
        TSerialXML::fromMessage(fromDocument, doc, "/");
        TContact fromRow;
        adapter->readRecord(fromRow, fields, result);
        std::string expected, actual;
        fromDocument.toJSON(expected);
        fromRow.toJSON(actual);
        EXPECT_EQ(actual, expected);
        // Compared as XML too, in case a difference shows in one form but not in the other.
        TXMLDoc expectedXml(""), actualXml("");
        TSerialXML::toMessage(fromDocument, expectedXml, "/");
        TSerialXML::toMessage(fromRow, actualXml, "/");
        EXPECT_EQ(actualXml.toString(), expectedXml.toString());
        result.nextRow();
    }
}

// The change lists write a contact's JSON straight from its row: the text
// its record, read from the row, writes.
TEST_F(ContactsTable, AContactWrittenFromItsRowIsItsRecordsJson)
{
    TContactList list;
    fill(list.addCopy(TContact()), "1", "", "", "", {});
    fill(list.addCopy(TContact()), "2", "<b>&amp;", "O'Neil \"Q\"", "Mixed@Case.ORG", {"A@B.c"});
    fill(list.addCopy(TContact()), "3", "a:b\\c", "\\:", "x:y@z", {"one@x", "", "Three@X"});
    fill(list.addCopy(TContact()), "4", "\xc3\xa9t\xc3\xa9\t\x01", "]]>\r\n\x1f/", "P\\@X", {"\"Q\"@\x7f"});
    fill(list.addCopy(TContact()), "5", "Eve", "Ray", "e@x", {"Last@X", ""});
    // Escapes next to capitals and colons, folded or not.
    fill(list.addCopy(TContact()), "6", "\\c:C", "\\\\", "Q\\C:D@X", {"\\", ":", "A\\:Z"});
    // The most text for the least: every byte escaped at its longest, and
    // alternates of nothing.
    fill(list.addCopy(TContact()), "7", std::string(64, '\x01'), "\x1f\x02", std::string(32, '\x7f') + "\x03",
         std::vector<std::string>(24, ""));
    // Long pieces, read sixteen bytes at a time: capitals and the bytes
    // about them ("@", "[", "`", "{"), escapes and colons at every place.
    fill(list.addCopy(TContact()), "8", "0123456789abcde\x1f" "0123456789abcd\"0123456789abc\\z",
         "Z0123456789abcdefA0123456789abcdef@[`{", "@[`{AZ0123456789abcdef:Z@A.ORG",
         {"0123456789abcdeZ0123456789abcdA@x", "aaaaaaaaaaaaaaa\x01\x7f\xc3\xa9ZZZZZZZZZZZZZZZZ"});
    // Indexes count from zero: 3 is contact 4 and 6 is contact 7. Source ids need escaping in JSON
    // as well, so they get quotes, a backslash and control bytes.
    list.at(3).srcID.set("src-4 \"\\");
    list.at(6).srcID.set(std::string(16, '\x04'));
    ASSERT_TRUE(writeSet(list));
    writeAnnAndBob();
    // Addresses stored in capitals by another writer are folded as read.
    int rows = 0;
    // The row goes in directly, past the code that normally builds DATA. Its text still follows
    // the layout: two names, the primary address, then two alternates.
    ASSERT_EQ(mgr->getInstance(db)->execute(
                  rows, "INSERT INTO Contacts(ContactID,DATA,SrcID,lastmod,deleted) VALUES ('9',"
                        "':First:Last:@[`{AZ0123456789abcdefZ@A.ORG:0123456789abcdeZ0123456789abcdA@X"
                        ":aaaaaaaaaaaaaaaZZZZZZZZZZZZZZZZ@[`{AZaz','',1,0);"),
              0);
    ASSERT_TRUE(TContactTable(db).writeBuddyStatus(annOnZorbel("z1")));

    auto adapter = TXMLDbAdapter::getRegistry().getAdapter(db, TContactTable::kTableName, "Contact");
    ASSERT_TRUE(adapter);
    ASSERT_TRUE(adapter->writesRecordJSON(TContact()));
    // Support depends on the type of record passed, so a status record must be refused even by the
    // contacts' adapter.
    EXPECT_FALSE(adapter->writesRecordJSON(TStatusEntryXML()));
    TDatabase::SelectList fields = adapter->getFields();
    TContactTable table(db);
    TDatabase::ResultSet result(table.driverConfig());
    TDatabase::Query all;
    ASSERT_EQ(table.select(result, fields, all), 0);
    // Eight contacts from the list, Ann and Bob, and the row inserted by hand.
    ASSERT_EQ(result.rowCount(), 11);
    for (int i = 0; i < result.rowCount(); ++i) {
        TContact record;
        adapter->readRecord(record, fields, result);
        // Both strings start with the same text, so the two writers must also agree on what
        // happens to text that is already there.
        std::string expected = "before", written = "before";
        record.toJSON(expected);
        adapter->writeRecordJSON(written, fields, result);
        EXPECT_EQ(written, expected);
        result.nextRow();
    }
}

// A change list written row by row as it is read is the list's own JSON,
// whatever the mark, the condition, and live or deleted contacts.
TEST_F(ContactsTable, AChangeListWrittenAsItIsReadIsTheListsOwnJson)
{
    TContactList list;
    fill(list.addCopy(TContact()), "1", "Cy", "\"Quoted\"", "cy@x", {});
    fill(list.addCopy(TContact()), "2", "Di", "Gone", "di@x", {"d2@x"});
    fill(list.addCopy(TContact()), "3", "\xc3\xa9", "Lee", "e@x", {"", "e3@x"});
    ASSERT_TRUE(writeSet(list));
    writeAnnAndBob();
    // Contact 2 is removed after it was written, so the change lists have a deletion to report
    // besides the live contacts.
    TContactTable::DbEntry(db, 0, "2").remove();

    // "lee" begins the last name of contact 3 and of Ann; "nobody" begins nothing that is stored.
    TSearchContactFilterXML lee;
    lee.nameFilter = "lee";
    TSearchContactFilterXML nobody;
    nobody.nameFilter = "nobody";
    const TTimestamp start(apr_time_t(0));
    // An hour ahead of now, so no row has changed since then.
    const TTimestamp later(TTimestamp().getTime() + apr_time_from_sec(3600));
    struct Case
    {
        const char* name;
        TTimestamp since;
        TDatabase::Condition condition;
    } cases[] = {
        {"everything", start, TDatabase::Condition()},
        {"a name", start, TContactTable::searchCondition(lee)},
        {"no contact", start, TContactTable::searchCondition(nobody)},
        {"no group", start, TDatabase::Condition("GroupMembers.GroupID", TDatabase::IS_NULL, "")},
        {"nothing since", later, TDatabase::Condition()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TSerialXMLDbChanges<TContact> held(mgr.get(), db, TContactTable::kTableName, "Contact");
        // A null result means there is nothing to report. The expected text then stays "before",
        // and the streaming writer must return false and leave its own text as it was.
        std::unique_ptr<TSerialXMLDbChanges<TContact>::DbChangesXML> changes =
            held.changesWhere(c.since, c.condition, "");
        std::string expected = "before";
        if (changes)
            changes->toJSON(expected);
        // A separate object, so the streamed read cannot draw on what the first one holds.
        TSerialXMLDbChanges<TContact> streamed(mgr.get(), db, TContactTable::kTableName, "Contact");
        std::string written = "before";
        EXPECT_EQ(streamed.writeJSON(c.since, c.condition, "", written), changes != nullptr);
        EXPECT_EQ(written, expected);
    }
    // The list itself, once: the deleted contact by its key.
    TSerialXMLDbChanges<TContact> streamed(mgr.get(), db, TContactTable::kTableName, "Contact");
    std::string all;
    ASSERT_TRUE(streamed.writeJSON(start, TDatabase::Condition(), "", all));
    // Five contacts were written and one removed. The deleted one appears as a change but is not
    // in the total, which is 4.
    EXPECT_NE(all.find("\"Total\":\"4\""), std::string::npos) << all;
    EXPECT_NE(all.find("{\"Change\":{\"Delete\":{\"ID\":\"2\"}}}"), std::string::npos) << all;
}

TEST_F(ContactsTable, SeparatorsInsideValuesDoNotShiftTheFields)
{
    // Values with colons, with backslashes at the end or before a colon, and with quotes. A
    // separator taken for a field's end would push later values into the wrong field, so every
    // field is checked.
    struct Case
    {
        std::string first, last, pri;
    } cases[] = {
        {"A:B", "C", "d"},
        {"back\\slash", "ends\\", "x\\c@y"},
        {"::", "\\:", "mail:to@x"},
        {"O'Brien", "x'); DROP TABLE Contacts;--", "o'b@x"},
    };
    int n = 0;
    for (const Case& c : cases) {
        std::string id = "c" + std::to_string(++n);
        TContact contact;
        fill(contact, id, c.first, c.last, c.pri, {"alt:1"});
        ASSERT_TRUE(save(contact, 0, id));
        TContact back;
        ASSERT_TRUE(load(id, back));
        EXPECT_EQ(back.firstName.get(), c.first);
        EXPECT_EQ(back.lastName.get(), c.last);
        EXPECT_EQ(back.email.pri.get(), c.pri);
        ASSERT_EQ(back.email.alts.size(), 1u) << id;
        EXPECT_EQ(back.email.alts.at(0).get(), "alt:1");
    }
    // A colon inside a value is stored as a backslash and the letter c. The colons left in DATA
    // are therefore all separators, and the text can be split without looking at what precedes
    // them.
    EXPECT_EQ(raw("SELECT DATA FROM Contacts WHERE ContactID='c1'"), ":A\\cB:C:d:alt\\c1");
    // A search word with a separator finds the value that holds it.
    EXPECT_EQ(TContactTable(db).findByDataLike("mail:to"), "c3");
}

TEST_F(ContactsTable, EscapingOfDataValuesIsReversible)
{
    // A backslash is doubled and a colon becomes backslash-c. Doubling is what keeps a typed
    // backslash followed by c apart from an escaped colon: the first is stored with two
    // backslashes, the second with one.
    const std::pair<std::string, std::string> cases[] = {
        {"", ""}, {"plain", "plain"}, {":", "\\c"}, {"\\", "\\\\"}, {"\\c", "\\\\c"},
        {"a\\:b", "a\\\\\\cb"}, {"\\\\::", "\\\\\\\\\\c\\c"}, {"x:", "x\\c"}};
    for (const auto& [text, expected] : cases) {
        std::string escaped = TContactTable::escapeData(text);
        EXPECT_EQ(escaped, expected) << text;
        EXPECT_EQ(TContactTable::unescapeData(escaped), text);
        // The appending form must add to the text it is given, not replace it.
        std::string appended = "kept";
        TContactTable::appendEscapedData(appended, text);
        EXPECT_EQ(appended, "kept" + expected);
    }
    // An empty alternate still gets its colon, which gives the "::" after d. Dropping it would
    // lose the entry when the text is read back.
    EXPECT_EQ(TContactTable::makeData("A:B", "C\\", "d", {"", "e:f"}), ":A\\cB:C\\\\:d::e\\cf");
}

TEST_F(ContactsTable, DataTextsSplitIntoTheirUnescapedValues)
{
    // Splitting gives one more piece than there are colons: "" gives one empty piece and ":" gives
    // two. Stored DATA begins with a colon, so its first piece is empty and the first name is the
    // second. A backslash that starts no known escape is kept, and a colon after it still splits.
    struct Case
    {
        std::string data;
        std::vector<std::string> pieces;
    } cases[] = {
        {"", {""}},
        {":", {"", ""}},
        {":Ann:Lee:a@x", {"", "Ann", "Lee", "a@x"}},
        {":A\\cB:C\\\\:\\:x\\", {"", "A:B", "C\\", "\\", "x\\"}},
        {"\\\\c:\\x\\c\\:", {"\\c", "\\x:\\", ""}},
        {"::\\c\\c::", {"", "", "::", "", ""}},
    };
    for (const Case& c : cases) {
        // The pieces are added behind what the vector already holds.
        std::vector<std::string> pieces{"kept"};
        TContactTable::splitData(c.data, pieces);
        std::vector<std::string> expected{"kept"};
        expected.insert(expected.end(), c.pieces.begin(), c.pieces.end());
        EXPECT_EQ(pieces, expected) << c.data;
    }
}

TEST_F(ContactsTable, BulkWriteKeepsTheSharingStatusOfLiveContacts)
{
    writeAnnAndBob();
    TContactTable table(db);
    TStatusEntryXML status = annOnZorbel("z-ann");
    ASSERT_TRUE(table.writeBuddyStatus(status));

    // The mail client sends the contacts again, Ann renamed.
    TContactList again;
    // The incoming set says nothing about sharing, so writing it must not blank the status columns
    // of a contact that is already there.
    fill(again.addCopy(TContact()), "100", "Anne", "Lee", "ann@x.org", {});
    fill(again.addCopy(TContact()), "300", "Cy", "Nu", "cy@z.org", {});
    ASSERT_TRUE(writeSet(again));

    TStatusEntryXML read;
    ASSERT_TRUE(table.readBuddyStatusById("100", read));
    EXPECT_EQ(read.zorbelID.get(), "z-ann");
    EXPECT_TRUE(read.onZorbel.get());
    EXPECT_EQ(read.localAccess.get(), 1);
    EXPECT_TRUE(read.recvRequest.get());
    TContact ann;
    ASSERT_TRUE(load("100", ann));
    EXPECT_EQ(ann.firstName.get(), "Anne");
    // Had the status been lost with the rename, this would read "000".
    EXPECT_EQ(ann.status.get(), "122");
    // Ann, Bob and Cy: Bob is missing from the second set and stays, since a set is merged into
    // the table.
    EXPECT_EQ(raw("SELECT count(*) FROM Contacts"), "3");

    // A deleted contact that comes back does not bring its old status along.
    TContactTable::DbEntry(db, 0, "100").remove();
    EXPECT_EQ(table.resolveContact("100"), "");
    ASSERT_TRUE(writeSet(again));
    // The old status is carried over from a live row only. The contact removed above is live
    // again, but its ZID starts out empty.
    EXPECT_EQ(raw("SELECT ZID FROM Contacts WHERE ContactID='100'"), "NULL");
    EXPECT_EQ(raw("SELECT deleted FROM Contacts WHERE ContactID='100'"), "0");
}

TEST_F(ContactsTable, LargeSetSpansStatementsAndKeepsStatusInEachOfThem)
{
    const int count = 1201;  // more than two statements' worth of rows
    TContactList list;
    for (int i = 0; i < count; ++i)
        fill(list.addCopy(TContact()), std::to_string(i), "F", "L" + std::to_string(i), "a@b", {});
    ASSERT_TRUE(writeSet(list));
    TContactTable table(db);
    // The first id, one from the middle and the last, so that status is kept wherever in the set a
    // contact lies.
    for (const char* id : {"0", "700", "1200"}) {
        TStatusEntryXML status;
        status.contactID = id;
        status.zorbelID = std::string("z") + id;
        ASSERT_TRUE(table.writeBuddyStatus(status));
    }
    // The same contact twice in one set: the later one wins.
    fill(list.addCopy(TContact()), "700", "Later", "One", "l@b", {});
    // This set has 1202 records for 1201 ids. Contact 700 ends with the later name, yet keeps the
    // ZID it was given before.
    ASSERT_TRUE(writeSet(list));
    EXPECT_EQ(raw("SELECT count(*) FROM Contacts"), std::to_string(count));
    EXPECT_EQ(raw("SELECT group_concat(ZID) FROM Contacts WHERE ZID IS NOT NULL"), "z0,z700,z1200");
    EXPECT_EQ(raw("SELECT DATA FROM Contacts WHERE ContactID='700'"), ":Later:One:l@b");
}

TEST_F(ContactsTable, BulkWriteWithAnEmptyKeyWritesNothing)
{
    TContactList list;
    // The good record stands before the one without a key, so a count of 0 shows that the set is
    // refused as a whole, not stored up to the bad record.
    fill(list.addCopy(TContact()), "400", "Ok", "Ok", "ok@x", {});
    fill(list.addCopy(TContact()), "", "No", "Key", "nokey@x", {});
    // The capture must exist before the write whose messages it is to hear.
    TLogCapture errors("Zorbel.Error");
    EXPECT_FALSE(writeSet(list));
    EXPECT_TRUE(errors.contains("Unable to add record to TContacts table with empty key", "ERROR"));
    // The record's address is the user's data: only at DEBUG.
    EXPECT_FALSE(errors.containsAboveDebug("nokey@x")) << errors.all();
    EXPECT_TRUE(errors.contains("nokey@x", "DEBUG")) << errors.all();
    EXPECT_EQ(raw("SELECT count(*) FROM Contacts"), "0");
}

TEST_F(ContactsTable, BuddyStatusIsWrittenAndReadBack)
{
    writeAnnAndBob();
    TContactTable table(db);
    TStatusEntryXML status = annOnZorbel("z1");
    ASSERT_TRUE(table.writeBuddyStatus(status));
    // In SQL a NULL makes the whole joined text NULL. A match therefore also shows that all six
    // columns were filled, with the request time as empty text.
    EXPECT_EQ(raw("SELECT OnZorbel||','||LocalAccess||','||RemoteAccess||','||SentReqStatus||','||SentReqTime||"
                  "','||RecvReqStatus FROM Contacts WHERE ContactID='100'"),
              "1,1,0,0,,1");

    TStatusEntryXML read;
    // The record starts out with a request in it. Reading a row that has none must take it away,
    // not merely leave the field alone.
    read.sentRequest.value().state.set(1);
    ASSERT_TRUE(table.readBuddyStatusByZorbelId("z1", read));
    EXPECT_EQ(read.contactID.get(), "100");
    EXPECT_FALSE(read.sentRequest.isPresent());

    status.sentRequest.value().state.set(1);
    status.sentRequest.value().time = "t1";
    ASSERT_TRUE(table.writeBuddyStatus(status));
    ASSERT_TRUE(table.readBuddyStatusById("100", read));
    ASSERT_TRUE(read.sentRequest.isPresent());
    EXPECT_EQ(read.sentRequest.value().time.get(), "t1");
    TContact ann;
    ASSERT_TRUE(load("100", ann));
    // Ann's status was "122" without a sent request, as the bulk write test shows; the request
    // changes the last digit.
    EXPECT_EQ(ann.status.get(), "123");

    // Bob has no status yet: his record keeps its values.
    TStatusEntryXML bob;
    bob.localAccess.set(1);
    // True means that the row was found, not that it holds a status.
    ASSERT_TRUE(table.readBuddyStatusById("200", bob));
    EXPECT_EQ(bob.localAccess.get(), 1);
    EXPECT_EQ(bob.zorbelID.get(), "");

    TLogCapture log("Zorbel.RT.DB.Contacts");
    // A missing row is reported by false and an error naming the key, and unlike the case above it
    // counts as a failure.
    EXPECT_FALSE(table.readBuddyStatusById("999", read));
    EXPECT_TRUE(log.contains("contact row not found for ContactID='999'result size=0", "ERROR"));
}

TEST_F(ContactsTable, FindersAndDiscovery)
{
    writeAnnAndBob();
    TContact cy;
    fill(cy, "300", "Cy", "Nu", "cy@z.org", {});
    ASSERT_TRUE(save(cy, 0, "300"));
    TContactTable table(db);
    // ASSERT_TRUE returns from the function it stands in, so a failure here leaves this lambda and
    // not the test.
    auto setStatus = [&](const std::string& id, const std::string& zid, int local) {
        TStatusEntryXML status;
        status.contactID = id;
        status.zorbelID = zid;
        status.onZorbel.set(!zid.empty());
        status.localAccess.set(local);
        ASSERT_TRUE(table.writeBuddyStatus(status));
    };
    // Ann and Bob share one ZID, and Cy has local access but no ZID; the look-ups below turn on
    // these two cases.
    setStatus("100", "z1", 1);
    setStatus("200", "z1", 0);
    setStatus("300", "", 1);

    EXPECT_EQ(table.findByZorbelId("z1"), "");  // two contacts
    EXPECT_EQ(table.resolveContact("100"), "z1");
    EXPECT_EQ(table.findZorbelIdByDataLike("ann@"), "z1");
    std::vector<std::string> ids;
    // Ann and Cy have local access, but Cy has no ZID to give, so one value comes back here and
    // two contact ids below.
    table.selectByDiscovery(TContactTable::LOCAL_ACCESS, ids);
    EXPECT_EQ(ids, std::vector<std::string>({"z1"}));
    ids.clear();
    table.selectContactIdsByDiscovery(TContactTable::LOCAL_ACCESS, ids);
    EXPECT_EQ(ids, std::vector<std::string>({"100", "300"}));
    ids.clear();
    table.selectContactIdsByDiscovery(TContactTable::UNDISCOVERED, ids);
    EXPECT_EQ(ids, std::vector<std::string>({"300"}));
    // Undiscovered contacts can be listed by contact id, as above, but asking for their ZIDs is an
    // error.
    EXPECT_THROW(table.selectByDiscovery(TContactTable::UNDISCOVERED, ids), std::runtime_error);
    // Key columns are numbered 0 for ContactID, 1 for SrcID and 2 for ZID; 3 is the first number
    // past them.
    EXPECT_THROW(TContactTable::keyColumnName(3), std::runtime_error);

    table.setSrcId("200", "outlook-7");
    EXPECT_EQ(table.getSrcId("200"), "outlook-7");
    EXPECT_EQ(table.selectKeyColumn(1, TContactTable::keyCondition(0, "200").text()), "outlook-7");
    // Contacts 100 and 300 both have no source id; the call gives a single value, here that of
    // 100.
    EXPECT_EQ(table.selectKeyColumn(0, TContactTable::srcIdEmptyCondition().text()), "100");
}

TEST_F(ContactsTable, SavingWithoutContactIdUsesTheSourceId)
{
    TContact contact;
    fill(contact, "", "Src", "Only", "s@x", {});
    contact.srcID.set("s");
    // Key 1 is the source id. With no contact id given, the source id fills both columns, so the
    // row still has a primary key.
    ASSERT_TRUE(save(contact, 1, "s"));
    EXPECT_EQ(raw("SELECT ContactID||'/'||SrcID FROM Contacts"), "s/s");
}

TEST_F(ContactsTable, AddedContactsGetDistinctIdsAndFailureIsReported)
{
    TContactTable table(db);
    TContact contact;
    // The id already in the contact is not used. Adding the same contact twice therefore gives two
    // rows, where saving it twice would give one.
    fill(contact, "ignored", "New", "One", "n@x", {});
    std::string first = table.addContact(contact);
    std::string second = table.addContact(contact);
    ASSERT_FALSE(first.empty());
    ASSERT_FALSE(second.empty());
    EXPECT_NE(first, second);
    EXPECT_EQ(raw("SELECT count(*) FROM Contacts"), "2");

    // Ids the clock is about to hand out that rows already hold (a clock
    // that stepped back) are skipped, not overwritten.
    int64_t last = TContactTable::idClock().nextMillis();
    TContactList taken;
    for (int i = 1; i <= 50; ++i)
        fill(taken.addCopy(TContact()), std::to_string(last + i), "Old", "Row", "o@x", {});
    TXMLDoc doc("");
    TSerialXML::toMessage(taken, doc, "/");
    ASSERT_TRUE(TContactTable::DbEntries(db, "").write(doc));
    std::string id = table.addContact(contact);
    EXPECT_GT(std::stoll(id), last + 50);
    // An add that overwrote a taken id would leave 49 of the old rows.
    EXPECT_EQ(raw("SELECT count(*) FROM Contacts WHERE DATA LIKE ':Old:%'"), "50");

    int rows = 0;
    // With its table gone the insert must fail, and an empty id is how the caller learns of it.
    mgr->getInstance(db)->execute(rows, "DROP TABLE Contacts;");
    EXPECT_EQ(table.addContact(contact), "");
}

TEST_F(ContactsTable, IdsABulkAddDrewAheadOfTheClockBeforeARestartDoNotBlockTheNextAdd)
{
    // A bulk add before the restart drew a run of ids from the clock that
    // lies ahead of the time now; this process's clock never drew them.
    const int64_t start = TContactTable::idClock().nextMillis() + 1;
    const int run = 1000;
    TContactList earlier;
    for (int i = 0; i < run; ++i)
        fill(earlier.addCopy(TContact()), std::to_string(start + i), "Bulk", "Row", "b@x", {});
    ASSERT_TRUE(writeSet(earlier));
    // A deleted row keeps its id too.
    int rows = 0;
    // The deleted row is the last of the run, with the highest id, so an add that looked at live
    // rows only would settle on its id.
    ASSERT_EQ(mgr->getInstance(db)->execute(rows, "UPDATE Contacts SET deleted=1 WHERE ContactID='" +
                                                      std::to_string(start + run - 1) + "';"),
              0);
    // A key that is no id of the clock's does not move it.
    TContact other;
    // Far above the run of ids. If this key moved the clock, the new id would break the upper
    // limit checked below.
    fill(other, "99999999999999999", "Src", "Key", "s@x", {});
    ASSERT_TRUE(save(other, 0, "99999999999999999"));

    TContactTable table(db);
    TContact contact;
    fill(contact, "", "New", "One", "n@x", {});
    const std::string id = table.addContact(contact);
    ASSERT_FALSE(id.empty()) << "the add found no free id";
    // The run ends at start + 999, so the new id must be at least start + 1000, and it must stay
    // below start + 2000.
    EXPECT_GT(std::stoll(id), start + run - 1);
    EXPECT_LT(std::stoll(id), start + run + 1000) << "ids stay near the time";
    EXPECT_EQ(raw("SELECT count(*) FROM Contacts WHERE DATA LIKE ':Bulk:%'"), std::to_string(run));
}

TEST_F(ContactsTable, ContactsAddedTogetherGetTheRowsTheirDocumentsGiveUnderIdsNotYetTaken)
{
    // A few contacts, and more than two whole groups of one insert with a
    // rest.
    for (const int count : {5, 2 * 64 + 5}) {
        SCOPED_TRACE(count);
        // Ids the clock hands out next (it is moved on to just below them): a
        // deleted row, then live ones.
        const int64_t last = TIdClock::systemMillis() + 10000;
        const int takenIds = 60;
        TContactList taken;
        for (int i = 1; i <= takenIds; ++i)
            fill(taken.addCopy(TContact()), std::to_string(last + i), "Old", "Row", "o@x", {});
        ASSERT_TRUE(writeSet(taken));
        int rows = 0;
        ASSERT_EQ(mgr->getInstance(db)->execute(rows, "UPDATE Contacts SET deleted=1 WHERE ContactID='" +
                                                          std::to_string(last + 1) + "';"),
                  0);
        // Draws ids and throws them away until the clock reaches last; its next values then run
        // into the taken rows.
        while (TContactTable::idClock().nextMillis() < last) {
        }
        // The text includes the change time and the deleted mark, so it would also show a taken
        // row that was touched but kept its data.
        const std::string oldRows = "SELECT group_concat(ContactID||DATA||SrcID||lastmod||deleted, '|') "
                                    "FROM (SELECT * FROM Contacts WHERE DATA LIKE ':Old:%' ORDER BY ContactID)";
        const std::string takenBefore = raw(oldRows);

        // Five kinds of contact, over and over: many of them cross the taken
        // ids and go past them.
        TContactList list;
        // Each pass adds five contacts: 5 gives one pass, 133 gives 27 passes and so 135 contacts.
        // The checks below therefore go by list.size() and not by count.
        for (int i = 0; i < count; i += 5) {
            const std::string n = std::to_string(i);
            fill(list.addCopy(TContact()), "", "", "", "", {});
            fill(list.addCopy(TContact()), "posted-id", "<b>&amp;" + n, "O'Neil \"Q\"", "Mixed@Case.ORG", {"A@B.c"});
            fill(list.addCopy(TContact()), "", "a:b\\c", "\\:" + n, "x:y@z", {"one@x", "", "Three@X"});
            fill(list.addCopy(TContact()), "", "\xc3\xa9t\xc3\xa9", "]]>", " p@x " + n, {});
            fill(list.addCopy(TContact()), "", "  lead", "trail \t", "line\nbreak\r@x", {" "});
            // One contact gets a source id, one an explicitly empty one, and the other three are
            // left without, since these could be stored differently.
            list.at(i + 3).srcID.set("src-4");
            list.at(i + 4).srcID.set("");
        }
        std::vector<const TContact*> contacts;
        // The pointers refer to the list's own elements, so they are taken once the list is
        // complete, and the list must outlive the call.
        for (size_t i = 0; i < list.size(); ++i)
            contacts.push_back(&list.at(i));
        TContactTable table(db);
        std::vector<std::string> ids;
        ASSERT_TRUE(table.addContacts(contacts, ids));
        ASSERT_EQ(ids.size(), list.size());
        EXPECT_EQ(std::set<std::string>(ids.begin(), ids.end()).size(), ids.size());
        // Past all sixty taken ids, the deleted row's included. A posted id that slipped through
        // would fail here too, as it is no number.
        for (const std::string& id : ids)
            EXPECT_GT(std::stoll(id), last + takenIds);
        EXPECT_EQ(raw(oldRows), takenBefore);
        // The table's change time is no earlier than any row's change.
        EXPECT_EQ(raw("SELECT Time >= (SELECT max(lastmod) FROM Contacts) FROM TableUpdateTime "
                      "WHERE TableName='Contacts'"),
                  "1");

        // Each row holds what saving the contact's document under its id holds.
        for (size_t i = 0; i < list.size(); ++i) {
            TContact copy;
            // The copy is given another id while the list keeps its contacts as they were added.
            copy.copyFrom(list.at(i));
            // Both counts run on the same table, so the count is part of the key; otherwise the
            // second round would save over the first one's rows.
            const std::string doc = "doc" + std::to_string(count) + "-" + std::to_string(i);
            copy.contactID.set(doc);
            ASSERT_TRUE(save(copy, 0, doc));
            // quote() writes NULL and empty text differently and keeps a NULL from turning the
            // joined text into NULL. The two rows are written at different times, so for lastmod
            // the type is compared and not the value.
            const std::string row = "SELECT quote(DATA)||quote(SrcID)||deleted||typeof(lastmod)||quote(ZID)||"
                                    "quote(OnZorbel)||quote(RemoteAccess) FROM Contacts WHERE ContactID=";
            EXPECT_EQ(raw(row + "'" + ids[i] + "'"), raw(row + "'" + doc + "'")) << i;
        }
    }
}

TEST_F(ContactsTable, ContactsAddedAtOnceFromSeveralThreadsAllStay)
{
    const int threads = 4, each = 10;
    // Sized before the threads start. Each thread then adds to its own inner list, so no lock is
    // needed.
    std::vector<std::vector<std::string>> ids(threads);
    std::vector<std::thread> workers;
    for (int t = 0; t < threads; ++t)
        workers.emplace_back([&, t] {
            // Each thread has its own table object; what they share is the database and the id
            // clock.
            TContactTable table(db);
            TContact contact;
            fill(contact, "", "T" + std::to_string(t), "Same", "s@x", {});
            for (int i = 0; i < each; ++i)
                ids[t].push_back(table.addContact(contact));
        });
    // The ids and the counts may be read only after all threads have ended.
    for (auto& worker : workers)
        worker.join();
    std::set<std::string> distinct;
    for (const auto& list : ids)
        for (const std::string& id : list) {
            EXPECT_FALSE(id.empty());
            distinct.insert(id);
        }
    // Four threads with ten adds each: 40 distinct ids and 40 rows. Two adds under one id would
    // show in both numbers.
    EXPECT_EQ(distinct.size(), size_t(threads * each));
    EXPECT_EQ(raw("SELECT count(*) FROM Contacts"), std::to_string(threads * each));
}

TEST_F(ContactsTable, NameFilterWildcardsAndQuotesMatchOnlyThemselves)
{
    TContactList list;
    // The first four contacts form pairs, "100%" with "1000" and "a_b" with "axb", in which the
    // second would match too if the sign in the first worked as a wildcard.
    fill(list.addCopy(TContact()), "1", "100%", "Sure", "pct@x.org", {});
    fill(list.addCopy(TContact()), "2", "1000", "Sure", "num@x.org", {});
    fill(list.addCopy(TContact()), "3", "a_b", "Under", "und@x.org", {});
    fill(list.addCopy(TContact()), "4", "axb", "Under", "axb@x.org", {});
    fill(list.addCopy(TContact()), "5", "O'Neil", "Quote", "q@x.org", {});
    fill(list.addCopy(TContact()), "6", "back\\slash", "Esc", "bs@x.org", {});
    ASSERT_TRUE(writeSet(list));
    TContactTable table(db);
    struct Case { std::string filter; std::vector<std::string> ids; };
    // Each word must begin a name or address; unescaped, "%" and "_" would match them all.
    for (const Case& c : {Case{"%", {}}, Case{"_", {}}, Case{"100%", {"1"}}, Case{"a_", {"3"}},
                          Case{"o'", {"5"}}, Case{"'", {}}, Case{"back\\s", {"6"}}, Case{"\\", {}},
                          Case{"' OR '1'='1", {}},
                          // Blanks between words are no words: thousands of them once
                          // made a condition deeper than the store parses.
                          Case{"a_" + std::string(4000, ' ') + "Under", {"3"}}, Case{"   ", {"1", "2", "5", "3", "4", "6"}}}) {
        TSearchContactFilterXML filter;
        filter.nameFilter = c.filter;
        // The sort compares bytes: "%" comes before "0", so contact 1 precedes 2, and the capital
        // O of contact 5 comes before the small letters.
        filter.sortBy = TSearchContactFilterXML::NAME;
        EXPECT_EQ(idsOf(TContactTable::SearchFilter(filter)), c.ids) << c.filter;
    }
    EXPECT_EQ(table.findByDataLike("a_"), "3");
    EXPECT_EQ(table.findByDataLike("%"), "");
}

TEST_F(ContactsTable, ConditionTexts)
{
    TSearchContactFilterXML filter;
    // Each word becomes a pattern with a colon before it, which ties it to the start of a value.
    // The words are joined by AND, so a contact must match both.
    filter.nameFilter = "an le";
    EXPECT_EQ(TContactTable::searchCondition(filter).text(),
              "(Contacts.DATA LIKE '%:an%' ESCAPE '!') AND Contacts.DATA LIKE '%:le%' ESCAPE '!'");
    // Extra blanks around and between the words must give exactly the same condition.
    filter.nameFilter = "  an   le ";
    EXPECT_EQ(TContactTable::searchCondition(filter).text(),
              "(Contacts.DATA LIKE '%:an%' ESCAPE '!') AND Contacts.DATA LIKE '%:le%' ESCAPE '!'");
    // The group id "-1" asks for contacts that are in no group.
    filter.groupID = "-1";
    EXPECT_EQ(TContactTable::searchCondition(filter).text(),
              "((Contacts.DATA LIKE '%:an%' ESCAPE '!') AND Contacts.DATA LIKE '%:le%' ESCAPE '!') AND GroupID ISNULL ");
    // The quote is doubled for the SQL literal, while "_", "%" and "!" get a "!" before them. The
    // "!" needs it as well because it is the escape sign itself.
    filter.nameFilter = "it's_1%!";
    filter.groupID = "4";
    EXPECT_EQ(TContactTable::searchCondition(filter).text(),
              "(Contacts.DATA LIKE '%:it''s!_1!%!!%' ESCAPE '!') AND GroupMembers.GroupID='4'");

    // Positions 0 to 19 are twenty contacts, hence LIMIT 20 with OFFSET 0. Contacts of equal
    // status are ordered by DATA, that is, by name.
    filter.paging = "0-19";
    filter.sortBy = TSearchContactFilterXML::STATUS;
    EXPECT_EQ(TContactTable::SearchFilter(filter).text(),
              " WHERE (Contacts.DATA LIKE '%:it''s!_1!%!!%' ESCAPE '!') AND GroupMembers.GroupID='4' ORDER BY RemoteAccess DESC "
              ",OnZorbel DESC ,DATA LIMIT 20 OFFSET 0");
    // A range that ends before it begins is dropped, which gives the full list and not an empty
    // one.
    filter.paging = "19-0";
    EXPECT_EQ(TContactTable::SearchFilter(filter).text().find("LIMIT"), std::string::npos);

    EXPECT_EQ(TContactTable::keyCondition(2, "z'1").text(), "Contacts.ZID='z''1'");
    EXPECT_EQ(TContactTable::discoveryCondition(TContactTable::REMOTE_ACCESS).text(), "Contacts.RemoteAccess!=0");
    // An unknown discovery number gives an empty condition, which restricts nothing, while an
    // unknown key column throws.
    EXPECT_EQ(TContactTable::discoveryCondition(7).text(), "");
}

TEST_F(ContactsTable, SearchByGroup)
{
    writeAnnAndBob();
    // Puts Ann in groups 4 and 5 and leaves Bob in none.
    TGroupMemberTable::DbEntries membership(db, "ContactID='100'");
    TXMLDoc doc("");
    doc.fromBuffer("<GroupMembers><GroupMember><GroupID>4</GroupID><ContactID>100</ContactID></GroupMember>"
                   "<GroupMember><GroupID>5</GroupID><ContactID>100</ContactID></GroupMember></GroupMembers>",
                   1000);
    ASSERT_TRUE(membership.write(doc));

    TSearchContactFilterXML filter;
    filter.groupID = "-1";
    EXPECT_EQ(idsOf(TContactTable::SearchFilter(filter)), std::vector<std::string>({"200"}));
    filter.groupID = "5";
    EXPECT_EQ(idsOf(TContactTable::SearchFilter(filter)), std::vector<std::string>({"100"}));
    // In two groups, listed once.
    filter.groupID = "";
    EXPECT_EQ(idsOf(TContactTable::SearchFilter(filter)).size(), 2u);
    TContactTable::DbEntries all(db, TContactTable::SearchFilter(filter));
    // Joined with the groups, Ann has two rows and Bob one. The count must give 2 contacts, not 3
    // rows, to agree with the list.
    EXPECT_EQ(all.count(), 2);
}

}

// A name told by the service or a peer fills only a contact that has none,
// and leaves the sharing status alone; the count of the mail client's.
TEST_F(ContactsTable, ANameToldFillsOnlyAnUnnamedContact)
{
    TContactTable table(db);
    // One contact without a name, one with a first name only, and one that carries a source id.
    TContact bare;
    fill(bare, "1", "", "", "bob@y.org", {"b@y.net"});
    TContact named;
    fill(named, "2", "Robert", "", "rob@y.org", {});
    TContact mail;
    fill(mail, "3", "Cy", "Nu", "cy@z.org", {});
    mail.srcID.set("outlook-3");
    for (const TContact* c : {&bare, &named, &mail})
        ASSERT_TRUE(save(*c, 0, c->contactID.get()));
    TStatusEntryXML status;
    status.contactID = "1";
    status.zorbelID = "z9";
    status.onZorbel.set(true);
    status.remoteAccess.set(1);
    ASSERT_TRUE(table.writeBuddyStatus(status));
    // Only contact 3 has a source id, which is what marks it as the mail client's.
    EXPECT_EQ(table.countFromMailClient(), 1);

    // The order matters: contact 1 is offered an empty name, then a real one, then another, and
    // just the middle offer is taken. Contact 2 has no last name, but a first name is enough to
    // count as named.
    const struct
    {
        const char* id;
        const char* first;
        const char* last;
        bool written;
        const char* shown;
    } cases[] = {
        {"2", "Bob", "Ray", false, "Robert "},
        {"3", "Bob", "Ray", false, "Cy Nu"},
        {"1", "", "", false, " "},
        {"404", "Bob", "Ray", false, ""},
        {"1", "Bob", "Ray", true, "Bob Ray"},
        // Named now: a second word changes nothing.
        {"1", "Robert", "Ray", false, "Bob Ray"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.written, table.nameIfUnnamed(c.id, c.first, c.last)) << c.id << " " << c.first;
        TContact read;
        // No row exists for 404 and the offer must not create one, so the load fails and there is
        // no name to compare.
        if (load(c.id, read))
            EXPECT_EQ(read.fullName(), c.shown) << c.id;
    }
    TContact bob;
    ASSERT_TRUE(load("1", bob));
    // The addresses share the DATA column with the name, so writing the name must put them back
    // unchanged.
    EXPECT_EQ(bob.email.pri.get(), "bob@y.org");
    ASSERT_EQ(bob.email.alts.size(), 1u);
    TStatusEntryXML kept;
    ASSERT_TRUE(table.readBuddyStatusById("1", kept));
    EXPECT_EQ(kept.zorbelID.get(), "z9");
    EXPECT_EQ(kept.remoteAccess.get(), 1);
}
