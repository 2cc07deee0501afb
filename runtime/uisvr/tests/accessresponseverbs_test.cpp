/*
 * Tests how a user answers incoming access requests and changes a contact's access level, and what
 * follows from it. Requests are stored straight into the incoming table, answered through the UI
 * server, and then checked for their effects on contacts, history, pending actions and calls to
 * the mail client. Further tests cover the count of unviewed requests shown in the tray and the
 * commands that open a contact or a meeting. Counts are compared with values taken beforehand, so
 * what the fixture itself stores does not matter.
 */
#include "uisessiontest.h"

#include "tables/taccessrequesttable.h"
#include "tables/tcontacttable.h"
#include "tables/thistorytable.h"
#include "uisvr/tsvrruntimeui_accessresponses.h"
#include "xml/taccessrequest.h"
#include "xml/thistoryxml.h"

namespace {
class AccessResponseVerbsTest : public UiSessionTest
{
protected:
    void SetUp() override { UiSessionTest::SetUp(); startShell(); openAnn(); }
    // An unviewed incoming request of a contact id, from a network user.
    void addIncoming(const std::string& contactId, const std::string& email, const std::string& zorbelId)
    {
        TAccessRequest request;
        request.contactID = contactId;
        request.requestBody.accessLevel = ACCESS_FREEBUSY;
        request.from.value().firstName = "Req";
        request.from.value().lastName = contactId;
        request.from.value().email = email;
        // Unviewed, so the request counts in events() until it has been read.
        request.userViewed.value().set(false);
        request.zorbelID.set(zorbelId);
        TXMLDoc doc("");
        TSerialXML::toMessage(request, doc, "/");
        ASSERT_TRUE(TAccessRequestTable::DbEntry(userId, TAccessRequest::INCOMING, contactId).save(doc));
    }
    bool hasIncoming(const std::string& contactId)
    {
        return TAccessRequestTable::DbEntry(userId, TAccessRequest::INCOMING, contactId).exists();
    }
    int contacts() { return TContactTable(userId).countAll(TDatabase::Condition()); }
    // Gives the number of unviewed incoming requests as text, such as "2". Asking for it is itself
    // checked: an answer other than 200 fails the test.
    std::string events()
    {
        EXPECT_EQ(server->ask(base + "/Events", "GET"), 200);
        return server->last().getValue("/TMsg/TRes/Events/IncomingRequests");
    }
    // Posts an answer to the contact's request with the given level and returns the status code,
    // leaving it to the caller to judge.
    int respond(const std::string& contactId, const std::string& level)
    {
        return server->ask(base + "/IncomingRequests/" + contactId + "/Request/AccessResponse", "POST",
                           "<AccessResponse><AccessLevel>" + level +
                               "</AccessLevel><Message>ok</Message><Timestamp/></AccessResponse>");
    }
};
}

TEST_F(AccessResponseVerbsTest, LocalAccessChangesAreRecordedAndNotifiedOnce)
{
    addContact("P1", "Pat", "pat@example.com");
    addContact("Z1", "Zoe", "zoe@example.com", "zid-zoe");
    const std::string notif = std::to_string(TPENDING_P2P_ACCESS_NOTIF) + ":zid-zoe";
    struct Case
    {
        std::string contact;
        std::string body;
        int status;
        int level;           // stored afterwards; -1: not looked at
        // Entries added by this case alone, since the history keeps those of the cases before it.
        int historyAdded;
    };
    // The order matters, as each case starts from the level the one before left. The second
    // repeats the first, so it succeeds but adds no history; the refused ones for Z1 must still
    // find the 0 set by the fourth.
    const Case cases[] = {
        {"P1", "<LocalAccess>FreeBusy</LocalAccess>", 200, 1, 1},
        {"P1", "<LocalAccess>FreeBusy</LocalAccess>", 200, 1, 0},
        {"Z1", "<LocalAccess>FreeBusy</LocalAccess>", 200, 1, 1},
        {"Z1", "<LocalAccess>None</LocalAccess>", 200, 0, 1},
        {"Z1", "<LocalAccess>Everything</LocalAccess>", 400, 0, 0},
        {"Z1", "", 400, 0, 0},
        {"nobody", "<LocalAccess>FreeBusy</LocalAccess>", 500, -1, 0},
    };
    for (const Case& c : cases) {
        const int before = historyOf(HISTORY_LOCAL_ACCESS_CHANGE);
        EXPECT_EQ(server->ask(base + "/ZorbelStatus/" + c.contact + "/StatusEntry/LocalAccess", "POST", c.body),
                  c.status)
            << c.contact << " " << c.body;
        // An unknown contact has no status to read, so its -1 skips this check.
        if (c.level >= 0) {
            EXPECT_EQ(statusOf(c.contact).localAccess.get(), c.level) << c.contact << " " << c.body;
        }
        EXPECT_EQ(historyOf(HISTORY_LOCAL_ACCESS_CHANGE) - before, c.historyAdded) << c.contact << " " << c.body;
    }
    // Stored for the route's observer to send; one per network user.
    EXPECT_EQ(storedActions("zid-zoe"), (std::vector<std::string>{notif}));
    EXPECT_TRUE(storedActions("P1").empty());
    EXPECT_TRUE(executed().empty());
}

TEST_F(AccessResponseVerbsTest, AnswersReachTheRequesterAndGrantsAddOrphansAsContacts)
{
    addContact("C1", "Bob", "bob@example.com", "zid-bob");
    // The waiting flag is written straight into the contact's row, so that the answer to C1
    // further down has something to clear.
    TStatusEntryXML waiting = statusOf("C1");
    waiting.recvRequest.set(true);
    ASSERT_TRUE(TContactTable(userId).writeBuddyStatus(waiting));
    addIncoming("C1", "bob@example.com", "zid-bob");
    // R1 and R2 get a request but no contact row, which makes them the strangers below; C1 has
    // both.
    addIncoming("R1", "rex@example.com", "zid-rex");
    addIncoming("R2", "ray@example.com", "zid-ray");
    const std::string response = std::to_string(TPENDING_P2P_ACCESS_RESPONSE) + ":";
    const int contactsBefore = contacts();
    const int historyBefore = historyOf(HISTORY_ACCESS_RESPONSE_SENT);

    // Declining a stranger adds nobody but answers all the same.
    EXPECT_EQ(respond("R1", "None"), 200);
    EXPECT_FALSE(hasIncoming("R1"));
    EXPECT_EQ(contacts(), contactsBefore);
    // The answer is addressed by the requester's network id, which comes from the request, as R1
    // has no contact row to take it from.
    EXPECT_EQ(executed(), (std::vector<std::string>{response + "zid-rex"}));
    EXPECT_TRUE(addinCalls().empty());

    // Granting a stranger adds exactly one contact, known as a network user.
    forgetRecords();
    EXPECT_EQ(respond("R2", "FreeBusy"), 200);
    EXPECT_FALSE(hasIncoming("R2"));
    EXPECT_EQ(contacts(), contactsBefore + 1);
    // The new contact is found by its network id, so the test assumes nothing about the contact id
    // it was given.
    const std::string added = TContactTable(userId).findByZorbelId("zid-ray");
    ASSERT_FALSE(added.empty());
    const TStatusEntryXML status = statusOf(added);
    EXPECT_EQ(status.localAccess.get(), ACCESS_FREEBUSY);
    EXPECT_TRUE(status.onZorbel.get());
    EXPECT_EQ(addinCalls(), (std::vector<std::string>{"add:ray@example.com"}));
    // Its discovery queued an access query, run with the answer.
    EXPECT_EQ(executed(), (std::vector<std::string>{response + "zid-ray",
                                                    std::to_string(TPENDING_P2P_ACCESS_QUERY) + ":zid-ray"}));

    // A contact's request: access set, its waiting flag cleared.
    EXPECT_EQ(respond("C1", "FreeBusy"), 200);
    EXPECT_EQ(statusOf("C1").localAccess.get(), ACCESS_FREEBUSY);
    EXPECT_FALSE(statusOf("C1").recvRequest.get());
    // C1 was a contact before, so the one added for R2 is still the only difference.
    EXPECT_EQ(contacts(), contactsBefore + 1);
    // One entry each for R1, R2 and C1. The refused answers below must leave it at 3.
    EXPECT_EQ(historyOf(HISTORY_ACCESS_RESPONSE_SENT) - historyBefore, 3);

    // Nothing left to answer, or no answer given.
    addIncoming("R3", "roy@example.com", "zid-roy");
    // R1's request went with its first answer, so a second one finds nothing and gives 500. R3's
    // request exists, so there an unknown level or a missing body gives 400, and the request stays
    // to be answered.
    EXPECT_EQ(respond("R1", "FreeBusy"), 500);
    EXPECT_EQ(respond("R3", "Maybe"), 400);
    EXPECT_EQ(server->ask(base + "/IncomingRequests/R3/Request/AccessResponse", "POST"), 400);
    EXPECT_TRUE(hasIncoming("R3"));
    EXPECT_EQ(historyOf(HISTORY_ACCESS_RESPONSE_SENT) - historyBefore, 3);
}

TEST_F(AccessResponseVerbsTest, ReadingTheLastUnviewedRequestResetsTheTray)
{
    // Takes requests that may already be there out of the count, so that the two added next make
    // it exactly 2.
    TAccessRequestTable(userId, TAccessRequest::INCOMING).markViewed(std::string());
    addIncoming("V1", "v1@example.com", "zid-v1");
    addIncoming("V2", "v2@example.com", "zid-v2");
    EXPECT_EQ(events(), "2");
    // The observer is called directly, with the path a browser would have read, so the test sees
    // its own effect on the count and the tray.
    TSvrRuntimeUI::IncomingRequestGetObserver observer;
    TSvrRuntimeUI::UniqueIdNoun noun("IncomingRequests");
    TRequest request;
    TResponse response;

    noun.setPath(base + "/IncomingRequests/V1/Request");
    observer.after(&noun, "GET", request, response);
    EXPECT_EQ(events(), "1");
    noun.setPath(base + "/IncomingRequests/V2/Request");
    observer.after(&noun, "GET", request, response);
    EXPECT_EQ(events(), "0");
    // The shell hears of it on its own time, so the test waits. The single update shows that the
    // first read, which left one request unviewed, sent none.
    ASSERT_TRUE(waitUntil([&] { return !shell->updates().empty(); }));
    EXPECT_EQ(shell->updates(), (std::vector<int>{1}));
}

TEST_F(AccessResponseVerbsTest, DiscoveryAndMailClientCommands)
{
    EXPECT_EQ(server->ask(base + "/Contacts/C9/Discover", "POST"), 200);
    // No contact C9 is added here, yet the discovery is accepted and its query run under that id.
    EXPECT_EQ(executed(), (std::vector<std::string>{std::to_string(TPENDING_WEB_QUERY_USER) + ":C9"}));

    // A list without a contact and a missing body are both refused before the mail client is
    // called, as the empty call list shows.
    EXPECT_EQ(server->ask(base + "/InitContact", "POST", "<Contacts/>"), 500);
    EXPECT_EQ(server->ask(base + "/InitContact", "POST"), 500);
    EXPECT_TRUE(addinCalls().empty());
    EXPECT_EQ(server->ask(base + "/InitContact", "POST",
                          "<Contacts><Contact><Email><Pri>one@example.com</Pri></Email></Contact>"
                          "<Contact><Email><Pri>two@example.com</Pri></Email></Contact></Contacts>"),
              200);
    // The body names two contacts, but the mail client is asked to open just the first, after a
    // wait.
    EXPECT_EQ(addinCalls(), (std::vector<std::string>{"wait", "open:one@example.com"}));

    forgetRecords();
    EXPECT_EQ(server->ask(base + "/InitMeeting", "POST", "<Meeting><Summary>Plan</Summary></Meeting>"), 200);
    // The earlier calls were forgotten, so this wait belongs to the meeting: each command waits
    // for the mail client anew.
    EXPECT_EQ(addinCalls(), (std::vector<std::string>{"wait", "meeting"}));
    EXPECT_EQ(server->ask(base + "/Profile", "POST", "<Profile/>"), 200);
}
