/*
 * Tests a user's access requests by writing them as XML documents and reading them back, singly
 * through DbEntry and as lists through DbEntries. A sample record is turned into a document, saved
 * under its contact id, then loaded into a fresh record whose XML text is compared with the
 * original's. Incoming and outgoing requests go to separate tables, and the viewed flag exists
 * only for incoming ones. The tests name rows by fixed contact ids and expect exact lists, so they
 * rely on starting from empty tables.
 */
#include "tables/taccessrequesttable.h"
#include "tlogcapture.h"
#include "tspacefixture.h"
#include "xml/taccessrequest.h"
#include "xml/tserialxml.h"

namespace {

using DB = TDatabase;

// Quotes, an ampersand and angle brackets in the names and message put both SQL quoting and XML
// escaping to work on each save.
TAccessRequest makeRequest(const std::string& contactId, bool withResponse)
{
    TAccessRequest request;
    request.contactID = contactId;
    request.zorbelID.set("z-" + contactId);
    request.from.value().firstName = "Ann";
    request.from.value().lastName = "O'Neil";
    request.from.value().email = "ann@x.org";
    request.to.value().firstName = "Bo";
    request.to.value().lastName = "<Bo> & co";
    request.to.value().email = "bo@x.org";
    request.requestBody.accessLevel = ACCESS_FREEBUSY;
    request.requestBody.message = "may I 'see'?";
    request.requestBody.timestamp = "1700000000";
    if (withResponse) {
        TAccessMsgBody& response = request.accessResponse.value();
        response.accessLevel = ACCESS_NONE;
        response.message = "no";
        response.timestamp = "1700000100";
    }
    return request;
}

std::string xmlOf(const TAccessRequest& request)
{
    TXMLDoc doc("Request");
    TSerialXML::toMessage(request, doc, "/");
    return doc.toString();
}

// The row key is taken from the request itself, so the key and the stored ContactID cannot
// disagree.
bool save(int kind, const TAccessRequest& request)
{
    TXMLDoc doc("Request");
    TSerialXML::toMessage(request, doc, "/");
    return TAccessRequestTable::DbEntry(SpaceStoreTest::kUser, kind, request.contactID.get()).save(doc);
}

// When the entry does not load, the record is left untouched and false is returned, so check the
// result before the record.
bool load(int kind, const std::string& contactId, TAccessRequest& request)
{
    TXMLDoc doc;
    if (!TAccessRequestTable::DbEntry(SpaceStoreTest::kUser, kind, contactId).load(doc))
        return false;
    TSerialXML::fromMessage(request, doc, "/Request");
    return true;
}

// Element positions in a path count from 1, hence the loop from 1 up to and including n. The ids
// keep the listing's order.
std::vector<std::string> listed(int kind)
{
    TXMLDoc doc;
    TAccessRequestTable::DbEntries(SpaceStoreTest::kUser, kind).read(doc);
    std::vector<std::string> ids;
    const std::string items = "/" + TAccessRequestTable::tableName(kind) + "/Request";
    for (int i = 1, n = doc.count(items); i <= n; ++i)
        ids.push_back(doc.getValue(items + "[" + std::to_string(i) + "]/ContactID"));
    return ids;
}

class AccessRequestTable : public SpaceStoreTest
{
};

TEST_F(AccessRequestTable, RequestsOfBothKindsRoundTrip)
{
    for (bool withResponse : {false, true}) {
        // A different id per pass makes the second save add a row; the final listing expects both.
        TAccessRequest request = makeRequest(withResponse ? "c2" : "c1", withResponse);
        ASSERT_TRUE(save(TAccessRequest::OUTGOING, request));
        TAccessRequest back;
        ASSERT_TRUE(load(TAccessRequest::OUTGOING, request.contactID.get(), back));
        EXPECT_EQ(xmlOf(back), xmlOf(request));
        EXPECT_FALSE(back.userViewed.isPresent());

        // Incoming requests always come back with the flag.
        ASSERT_TRUE(save(TAccessRequest::INCOMING, request));
        TAccessRequest incoming;
        ASSERT_TRUE(load(TAccessRequest::INCOMING, request.contactID.get(), incoming));
        // The request was built without the flag, so it must be set to false here or the texts
        // would differ by that element.
        request.userViewed.set(false);
        EXPECT_EQ(xmlOf(incoming), xmlOf(request));
    }
    EXPECT_EQ(listed(TAccessRequest::OUTGOING), (std::vector<std::string>{"c1", "c2"}));
}

TEST_F(AccessRequestTable, OneRowPerContactAndDeletedRequestsComeBackWhenSavedAgain)
{
    ASSERT_TRUE(save(TAccessRequest::INCOMING, makeRequest("c1", false)));
    // The second save replaces the first: still one row, now with the response.
    ASSERT_TRUE(save(TAccessRequest::INCOMING, makeRequest("c1", true)));
    EXPECT_EQ(DB::Table(mgr.get(), kUser, "IncomingRequests").countAll(DB::Condition()), 1);
    TAccessRequest back;
    ASSERT_TRUE(load(TAccessRequest::INCOMING, "c1", back));
    EXPECT_TRUE(back.accessResponse.isPresent());

    TAccessRequestTable::DbEntry(kUser, TAccessRequest::INCOMING, "c1").remove();
    EXPECT_TRUE(listed(TAccessRequest::INCOMING).empty());
    EXPECT_EQ(TAccessRequestTable(kUser, TAccessRequest::INCOMING).countUnviewed(), 0);
    ASSERT_TRUE(save(TAccessRequest::INCOMING, makeRequest("c1", false)));
    EXPECT_EQ(listed(TAccessRequest::INCOMING), std::vector<std::string>{"c1"});
}

TEST_F(AccessRequestTable, AResponseWithoutTimeReadsBackAsNoResponse)
{
    TAccessRequest request = makeRequest("c1", true);
    // The level and message stay filled in, which shows that the time alone decides whether a
    // response is read back.
    request.accessResponse.value().timestamp = "";
    ASSERT_TRUE(save(TAccessRequest::OUTGOING, request));
    TAccessRequest back;
    ASSERT_TRUE(load(TAccessRequest::OUTGOING, "c1", back));
    EXPECT_FALSE(back.accessResponse.isPresent());
}

TEST_F(AccessRequestTable, TheUnviewedCountFollowsViewing)
{
    TAccessRequestTable incoming(kUser, TAccessRequest::INCOMING);
    for (const char* id : {"c1", "c2", "c3"})
        ASSERT_TRUE(save(TAccessRequest::INCOMING, makeRequest(id, false)));
    TAccessRequest seen = makeRequest("c4", false);
    // Three requests carry no flag and count as unviewed; this one is stored as viewed, so the
    // count is 3, not 4.
    seen.userViewed.set(true);
    ASSERT_TRUE(save(TAccessRequest::INCOMING, seen));
    EXPECT_EQ(incoming.countUnviewed(), 3);

    // The 0 returned is a success code, not a number of rows: here one row changes, and below the
    // same 0 comes back when none does.
    EXPECT_EQ(incoming.markViewed("c2"), 0);
    EXPECT_EQ(incoming.countUnviewed(), 2);
    TAccessRequest back;
    ASSERT_TRUE(load(TAccessRequest::INCOMING, "c2", back));
    EXPECT_TRUE(back.userViewed.get());

    // The whole text is compared as one id, which no row has. Were its quotes to end the literal,
    // every row would match and the count would drop to 0.
    EXPECT_EQ(incoming.markViewed("c1' OR '1'='1"), 0);
    EXPECT_EQ(incoming.countUnviewed(), 2);
    // An empty id marks the whole table viewed, so the count goes from 2 to 0.
    EXPECT_EQ(incoming.markViewed(""), 0);
    EXPECT_EQ(incoming.countUnviewed(), 0);

    TAccessRequestTable outgoing(kUser, TAccessRequest::OUTGOING);
    // Outgoing requests have no UserViewed column, so the count throws instead of giving 0.
    EXPECT_THROW(outgoing.countUnviewed(), std::exception);
}

TEST_F(AccessRequestTable, AnEmptyContactIdIsLoadableButNeverListed)
{
    ASSERT_TRUE(save(TAccessRequest::OUTGOING, makeRequest("", false)));
    EXPECT_TRUE(listed(TAccessRequest::OUTGOING).empty());
    TAccessRequest back;
    EXPECT_TRUE(load(TAccessRequest::OUTGOING, "", back));
}

TEST_F(AccessRequestTable, AListIsWrittenInMergeMode)
{
    ASSERT_TRUE(save(TAccessRequest::INCOMING, makeRequest("c1", false)));
    // The list leaves out c1, which is already stored. It must survive the write; replacing the
    // table's content would leave c2 and c3.
    TIncomingRequestList list;
    list.addCopy(makeRequest("c2", false));
    list.addCopy(makeRequest("c3", true));
    TXMLDoc doc("IncomingRequests");
    TSerialXML::toMessage(list, doc, "/");
    ASSERT_TRUE(TAccessRequestTable::DbEntries(kUser, TAccessRequest::INCOMING).write(doc));
    EXPECT_EQ(listed(TAccessRequest::INCOMING), (std::vector<std::string>{"c1", "c2", "c3"}));
}

TEST_F(AccessRequestTable, KindNames)
{
    EXPECT_EQ(TAccessRequestTable::tableName(0), "IncomingRequests");
    EXPECT_EQ(TAccessRequestTable::tableName(1), "OutgoingRequests");
    EXPECT_THROW(TAccessRequestTable::tableName(2), std::exception);
    EXPECT_TRUE(TAccessRequestTable::schema(0).hasColumn("UserViewed"));
    EXPECT_FALSE(TAccessRequestTable::schema(1).hasColumn("UserViewed"));
}

}
