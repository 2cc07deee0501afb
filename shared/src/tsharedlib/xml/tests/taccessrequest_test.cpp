/*
 * Pins the XML and JSON texts of access requests, history entries and search filters. The tests
 * fill a record and compare its text with a literal; the round-trip tests also read the XML into a
 * fresh record and write it again, where equal texts show that nothing was lost. The type name
 * test captures the error logger as well, because writing an unknown type is reported there.
 */
#include "tlogcapture.h"
#include "recordtext.h"
#include "xml/taccessrequest.h"
#include "xml/thistoryxml.h"
#include "xml/tsearchfilters.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

using namespace recordtext;

// The unset optionals leave no trace in either text, while the plain Timestamp field is written
// although it is empty.
TEST(TAccessRequest, WithoutOptionalsWritesContactAndBodyOnly)
{
    TAccessRequest request;
    request.contactID = "5";
    request.requestBody.accessLevel = ACCESS_FREEBUSY;
    request.requestBody.message = "may I?";
    EXPECT_EQ(bodyOf(request), "<Request><ContactID>5</ContactID><RequestBody><AccessLevel>FreeBusy</AccessLevel>"
                               "<Message><![CDATA[may I?]]></Message><Timestamp/></RequestBody></Request>");
    // The JSON is a bare name and value pair without outer braces, and the message loses its CDATA
    // wrapper.
    EXPECT_EQ(jsonOf(request), "\"Request\":{\"ContactID\":\"5\",\"RequestBody\":{\"AccessLevel\":\"FreeBusy\","
                               "\"Message\":\"may I?\",\"Timestamp\":\"\"}}");
}

TEST(TAccessRequest, AskingForAPersonCreatesIt)
{
    TAccessRequest request;
    // Calling value() on an absent optional creates it, so this read alone makes To appear below.
    // From is not asked for and stays out.
    EXPECT_EQ(request.to.value().firstName.get(), "");
    EXPECT_NE(bodyOf(request).find("<To><FirstName/><LastName/><Email/></To>"), std::string::npos);
    EXPECT_EQ(bodyOf(request).find("<From>"), std::string::npos);
}

TEST(TAccessRequest, FullRequestRoundTripsInBothLists)
{
    TIncomingRequestList incoming;
    incoming.resize(1);
    // The reference stays usable to the end of the test because the incoming list is not resized
    // again.
    TAccessRequest& request = incoming.at(0);
    request.contactID = "5";
    request.requestBody.timestamp = "1700000000";
    request.from.value().firstName = "Ann";
    request.from.value().email = "Ann@X.org";
    request.to.value().lastName = "Lee";
    request.accessResponse.value().accessLevel = ACCESS_NONE;
    request.accessResponse.value().message = "no";
    request.userViewed.set(true);
    request.zorbelID.set("z1");
    const std::string text = bodyOf(incoming);
    EXPECT_NE(text.find("<IncomingRequests><Request><ContactID>5</ContactID>"), std::string::npos);
    // LastName was not set but still appears as an empty element: the person as a whole is
    // optional, its fields are not.
    EXPECT_NE(text.find("<From><FirstName><![CDATA[Ann]]></FirstName><LastName/><Email>ann@x.org</Email></From>"),
              std::string::npos);
    EXPECT_NE(text.find("<AccessResponse><AccessLevel>None</AccessLevel><Message><![CDATA[no]]></Message>"),
              std::string::npos);
    EXPECT_NE(text.find("<UserViewed>True</UserViewed><ZorbelID>z1</ZorbelID></Request>"), std::string::npos);

    TIncomingRequestList back;
    read(back, xmlOf(incoming));
    EXPECT_EQ(xmlOf(back), xmlOf(incoming));

    // The same request type fits the outgoing list, and just the outer tag differs. Searching
    // backwards from position 0 can match only at the start, so the result 0 means "begins with".
    TOutgoingRequestList outgoing;
    outgoing.addCopy(request);
    EXPECT_EQ(bodyOf(outgoing).rfind("<OutgoingRequests><Request>", 0), 0u);

    TAccessMsgBody::AccessResponse response;
    // Assigning text looks the name up. A name that matches no level gives the count value, which
    // is then written as Error.
    response.accessLevel = std::string("Bogus");
    EXPECT_EQ(response.accessLevel.get(), ACCESS_LEVEL_COUNT);
    EXPECT_EQ(bodyOf(response).rfind("<AccessResponse><AccessLevel>Error</AccessLevel>", 0), 0u);
}

TEST(THistoryXML, GoldenXmlAndJson)
{
    THistoryXML entry;
    entry.timestamp.set(1700000000);
    entry.type = HISTORY_ACCESS_REQUEST_RECEIVED;
    // The body is one complete JSON object. XML keeps it as text in CDATA, while JSON embeds it
    // unquoted as a nested object.
    entry.body = "{\"Contact\":{\"FirstName\":\"Ann\"}}";
    entry.fullName = "Ann Lee";
    entry.email = "Ann@X.org";
    entry.entryID = "42";
    entry.acknowledge = "0";
    EXPECT_EQ(bodyOf(entry), "<Message><Timestamp>Tue, 14 Nov 2023 22:13:20 GMT</Timestamp>"
                             "<Type>AccessRequestReceived</Type>"
                             "<Body><![CDATA[{\"Contact\":{\"FirstName\":\"Ann\"}}]]></Body>"
                             "<FullName>Ann Lee</FullName><Email>ann@x.org</Email><EntryID>42</EntryID>"
                             "<Acknowledge>0</Acknowledge></Message>");
    EXPECT_EQ(jsonOf(entry), "\"Message\":{\"Timestamp\":\"Tue, 14 Nov 2023 22:13:20 GMT\","
                             "\"Type\":\"AccessRequestReceived\",\"Body\":{\"Contact\":{\"FirstName\":\"Ann\"}},"
                             "\"FullName\":\"Ann Lee\",\"Email\":\"ann@x.org\",\"EntryID\":\"42\","
                             "\"Acknowledge\":\"0\"}");

    THistoryList list;
    list.addCopy(entry);
    THistoryList back;
    read(back, xmlOf(list));
    EXPECT_EQ(xmlOf(back), xmlOf(list));
    // The date text carries whole seconds, so the number comes back exactly.
    EXPECT_EQ(back.at(0).timestamp.get().getSeconds(), 1700000000);
}

TEST(THistoryBodyField, OnlyAWholeObjectIsWrittenUnquoted)
{
    struct Case { const char* body; const char* json; };
    // The body goes in unquoted only if it is one complete object. The third case starts with such
    // an object but goes on after it, and unquoted it would put a second key x beside Body. The
    // list [1] is valid JSON but no object, so it is quoted too.
    const Case cases[] = {
        {"{\"a\":\"1\"}", "\"Body\":{\"a\":\"1\"}"},
        {"", "\"Body\":\"\""},
        {"{\"a\":1},\"x\":{", "\"Body\":\"{\\\"a\\\":1},\\\"x\\\":{\""},
        {"[1]", "\"Body\":\"[1]\""},
    };
    for (const Case& c : cases) {
        THistoryBodyField body("Body");
        body = c.body;
        // The field writes just a pair, so braces are added to get a document the parser can
        // judge.
        std::string json = "{" + jsonOf(body) + "}";
        EXPECT_EQ(jsonOf(body), c.json) << c.body;
        EXPECT_TRUE(nlohmann::json::accept(json)) << json;
    }
}

TEST(THistoryXML, TypeNamesBothWays)
{
    // The order has to follow the enum values, because the index is compared with the stored
    // value. A new history type needs a name here, or the loop reads past the end of the array.
    const char* const names[] = {"RemoteAccessChange", "LocalAccessChange", "AccessRequestSent",
                                 "AccessRequestReceived", "AccessResponseSent", "AccessResponseReceived",
                                 "SpaceResponseReceived"};
    THistoryXML entry;
    for (int value = 0; value < HISTORY_TYPE_COUNT; ++value) {
        entry.type = std::string(names[value]);
        EXPECT_EQ(entry.type.get(), value);
        EXPECT_STREQ(GetHistoryTypeString(value), names[value]);
    }
    entry.type = std::string("Other");
    EXPECT_EQ(entry.type.get(), HISTORY_TYPE_COUNT);
    // The capture has to start before the text is written, since it is the writing that looks up
    // the name and logs. One write gives one line, and the 7 in it is the count value stored for
    // "Other".
    TLogCapture errors("Zorbel.Error");
    EXPECT_NE(bodyOf(entry).find("<Type/>"), std::string::npos);
    ASSERT_EQ(errors.lines().size(), 1u);
    EXPECT_EQ(errors.lines()[0].level + " " + errors.lines()[0].text, "ERROR Unknown GetHistoryTypeString enum provided 7");
}

TEST(TSearchFilters, GoldenXml)
{
    TSearchFilters filters;
    filters.entryID = "42";
    filters.paging = "10-20";
    filters.json.set(true);
    EXPECT_EQ(bodyOf(filters), "<Filters><EntryID>42</EntryID><Paging>10-20</Paging><JSON>True</JSON></Filters>");
    TSearchFilters back;
    read(back, xmlOf(filters));
    EXPECT_EQ(xmlOf(back), xmlOf(filters));
}
