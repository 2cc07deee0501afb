/*
 * Tests how outgoing access requests are posted and withdrawn through the UI server. Each test
 * sends its requests with server->ask, then checks the traces they leave: the stored request row,
 * the contact's status, the history entries, and the pending actions that were run or stored. The
 * helpers build a request body and read a stored row back.
 */
#include "uisessiontest.h"

#include "tables/taccessrequesttable.h"
#include "tables/thistorytable.h"
#include "xml/taccessrequest.h"
#include "xml/thistoryxml.h"

#include <algorithm>

namespace {
class AccessRequestVerbsTest : public UiSessionTest
{
protected:
    void SetUp() override { UiSessionTest::SetUp(); startShell(); openAnn(); }
    static std::string requestBody(const std::string& contactId, const std::string& timestamp = std::string())
    {
        return "<Request><ContactID>" + contactId +
               "</ContactID><RequestBody><AccessLevel>FreeBusy</AccessLevel><Message>please</Message><Timestamp>" +
               timestamp + "</Timestamp></RequestBody></Request>";
    }
    // Loads the contact's row from the user's outgoing requests. False means there is none, and
    // out is then left as it was; a caller that asks just whether the row exists passes no out.
    bool outgoing(const std::string& contactId, TAccessRequest* out = nullptr)
    {
        TXMLDoc row("");
        if (!TAccessRequestTable::DbEntry(userId, TAccessRequest::OUTGOING, contactId).load(row))
            return false;
        if (out)
            TSerialXML::fromMessage(*out, row, "/");
        return true;
    }
};
}

// The kind of contact decides the action: C1, with no network id, gets a web query under its
// contact id, while C2 gets a peer request under its network id.
TEST_F(AccessRequestVerbsTest, PostedRequestIsStoredMarkedAndSentByTheContactsKind)
{
    addContact("C1", "Bob", "bob@example.com");
    addContact("C2", "Cy", "cy@example.com", "zid-cy");
    const std::string seven = std::to_string(TPENDING_P2P_ACCESS_REQUEST) + ":";
    const std::string one = std::to_string(TPENDING_WEB_QUERY_USER) + ":";

    // Twice for one contact: one row, two entries; an empty time is now.
    ASSERT_EQ(server->ask(base + "/OutgoingRequests", "POST", requestBody("C1")), 200);
    // The second post reuses the row of the first but adds its own history entry and runs the
    // action again, hence the two of each below.
    ASSERT_EQ(server->ask(base + "/OutgoingRequests", "POST", requestBody("C1")), 200);
    TAccessRequest stored;
    ASSERT_TRUE(outgoing("C1", &stored));
    EXPECT_FALSE(stored.requestBody.timestamp.get().empty());
    EXPECT_EQ(stored.from.value().email.get(), "ann@example.com");
    EXPECT_EQ(stored.from.value().firstName.get(), "Ann");
    EXPECT_EQ(stored.to.value().email.get(), "bob@example.com");
    EXPECT_EQ(historyOf(HISTORY_ACCESS_REQUEST_SENT), 2);
    TStatusEntryXML status = statusOf("C1");
    ASSERT_TRUE(status.sentRequest.isPresent());
    EXPECT_EQ(status.sentRequest.value().state.get(), TSentRequestStatus::SENDING);
    // The body gave no time, so the status has to carry the very time that was filled in for the
    // row.
    EXPECT_EQ(status.sentRequest.value().time.get(), stored.requestBody.timestamp.get());
    EXPECT_EQ(executed(), (std::vector<std::string>{one + "C1", one + "C1"}));

    // The item route acts on the body's contact; a given time is kept.
    forgetRecords();
    ASSERT_EQ(server->ask(base + "/OutgoingRequests/C1/Request", "POST",
                          requestBody("C2", "Mon, 01 Jun 2026 10:00:00 GMT")),
              200);
    ASSERT_TRUE(outgoing("C2", &stored));
    EXPECT_EQ(stored.requestBody.timestamp.get(), "Mon, 01 Jun 2026 10:00:00 GMT");
    EXPECT_EQ(statusOf("C2").sentRequest.value().time.get(), "Mon, 01 Jun 2026 10:00:00 GMT");
    // The records were forgotten before this post, so a single entry shows that nothing was run
    // for C1, the contact named in the path.
    EXPECT_EQ(executed(), (std::vector<std::string>{seven + "zid-cy"}));
    EXPECT_EQ(storedActions("zid-cy"), (std::vector<std::string>{seven + "zid-cy"}));
}

TEST_F(AccessRequestVerbsTest, WithdrawnRequestLeavesNoSendingStateInTheStoredRow)
{
    addContact("C1", "Bob", "bob@example.com");
    addContact("C2", "Cy", "cy@example.com", "zid-cy");
    for (const char* id : {"C1", "C2"})
        ASSERT_EQ(server->ask(base + "/OutgoingRequests", "POST", requestBody(id)), 200);
    // Whatever the posts left pending is cleared, under the contact id for C1 and the network id
    // for C2, so that the checks below see what the withdrawals alone store.
    for (const char* item : {"C1", "zid-cy"})
        for (const auto& action : TPendingAction::findByItemId(userId, item))
            action->clear();
    forgetRecords();

    for (const char* id : {"C1", "C2"}) {
        ASSERT_EQ(server->ask(base + "/OutgoingRequests/" + std::string(id) + "/Request", "DELETE"), 200) << id;
        EXPECT_FALSE(outgoing(id)) << id;
        EXPECT_FALSE(statusOf(id).sentRequest.isPresent()) << id;
    }
    // The network member's withdrawal is stored for the next replay, not run.
    EXPECT_TRUE(executed().empty());
    // A withdrawal has the same type and item as the request it takes back, so this text matches
    // both; the clearing above is what makes it prove the withdrawal.
    const std::string withdrawal = std::to_string(TPENDING_P2P_ACCESS_REQUEST) + ":zid-cy";
    EXPECT_EQ(storedActions("zid-cy"), (std::vector<std::string>{withdrawal}));
    EXPECT_TRUE(storedActions("C1").empty());
    // Withdrawing again finds no row and still answers 200.
    EXPECT_EQ(server->ask(base + "/OutgoingRequests/C1/Request", "DELETE"), 200);
}

TEST_F(AccessRequestVerbsTest, RequestsForUnknownContactsChangeNothing)
{
    // A contact id that matches no contact gives 500, and the one with quotes is treated as just
    // such an id. An empty id or an empty body gives 400.
    const RequestCase cases[] = {
        {"/OutgoingRequests", "POST", requestBody("nobody"), 500},
        {"/OutgoingRequests", "POST", requestBody("x' OR '1'='1"), 500},
        {"/OutgoingRequests", "POST", requestBody(""), 400},
        {"/OutgoingRequests", "POST", "", 400},
        {"/OutgoingRequests/nobody/Request", "DELETE", "", 500},
    };
    TAccessRequestTable requests(userId, TAccessRequest::OUTGOING);
    // Both counts are taken before the cases and compared after them, so a refused request that
    // still left a row or a history entry would show.
    const int rows = requests.countAll(TDatabase::Condition());
    const int entries = historyOf(HISTORY_ACCESS_REQUEST_SENT);
    for (const RequestCase& c : cases)
        EXPECT_EQ(server->ask(base + c.path, c.method, c.body), c.status) << c.path << " " << c.body;
    EXPECT_EQ(requests.countAll(TDatabase::Condition()), rows);
    EXPECT_EQ(historyOf(HISTORY_ACCESS_REQUEST_SENT), entries);
    EXPECT_TRUE(executed().empty());
}
