#include "addinsvrtest.h"

#include "base/ttimings.h"
#include "common/tversion.h"
#include "core/truntimeroot.h"
#include "core/ttaskfsm.h"
#include "tlogcapture.h"
#include "twaituntil.h"

#include <gmock/gmock.h>

using ::testing::ElementsAre;
using ::testing::IsEmpty;

namespace {

// The user's task state machine, moved to the state and seen there.
void moveTo(int state)
{
    TTaskFsm* machine = TRuntimeRoot::instance().getTaskFsm(AddinServerTest::userOfTests());
    ASSERT_NE(machine, nullptr);
    machine->requestState(state);
    ASSERT_TRUE(waitUntil([&] { return machine->currentStateId() == state; })) << machine->currentStateName();
}

using SessionRoutes = AddinServerTest;
using Handshake = AddinServerTest;
using ConflictCheck = AddinServerTest;

TEST_F(SessionRoutes, LoginTwiceGivesOneSessionAndAWrongPasswordNone)
{
    EXPECT_EQ(login(kEmail, "pw"), session);
    EXPECT_EQ(server->ask("/Login", "POST", {"<Login><Pwd>nope</Pwd><Email>dora@example.com</Email></Login>"}), 401);
    EXPECT_EQ(server->answer("ZorbelToken"), "");
}

TEST_F(SessionRoutes, TheLoginsPasswordIsNeverLogged)
{
    TLogCapture capture("Zorbel");
    TLogCapture serverLog("ADDIN.SVR");
    login(kEmail, "secretpw-77");
    for (const auto& text : capture.texts())
        EXPECT_EQ(text.find("secretpw-77"), std::string::npos) << text;
    for (const auto& text : serverLog.texts())
        EXPECT_EQ(text.find("secretpw-77"), std::string::npos) << text;
}

TEST_F(SessionRoutes, AnUnknownSessionIsLoggedAndRunsNoVerb)
{
    TLogCapture log("ADDIN.SVR");
    const struct
    {
        std::string path;
        std::string method;
        std::vector<std::string> body;
    } cases[] = {
        {"/Session/999/CalendarEvents", "POST", {eventsXml({eventXml("A", 100)})}},
        {"/Session/999/Contacts/AddIn", "POST", {contactXml("eve@example.com", "s1")}},
        {"/Session/999/InitComplete", "POST", {}},
        {"/Session//CalendarEvents", "POST", {eventsXml({eventXml("A", 100)})}},
    };
    for (const auto& row : cases) {
        EXPECT_EQ(server->ask(row.path, row.method, row.body), 404) << row.path;
        EXPECT_TRUE(log.contains("invalid session ", "ERROR")) << row.path << "\n" << log.all();
    }
    EXPECT_THAT(events(), IsEmpty());
    EXPECT_THAT(contactIds(), IsEmpty());
    EXPECT_THAT(storedActions(), IsEmpty());
    EXPECT_THAT(addinCalls(), IsEmpty());
}

// A command the tree does not hold (a newer add-in's, or a wrong method) is
// a warning, answered with the program's version so the add-in can tell.
TEST_F(SessionRoutes, AnUnknownCommandIsAnsweredWithTheVersionAndOnlyWarned)
{
    const struct
    {
        std::string url;
        std::string method;
        std::string logged;
    } cases[] = {
        {"/NoSuchCommand", "POST", "could not find command path for URL /NoSuchCommand"},
        {"/Handshake", "DELETE", "could not find command DELETE for URL /Handshake"},
        {at("/NoSuchVerb"), "POST", "could not find command path for URL /Session/"},
    };
    for (const auto& row : cases) {
        TLogCapture log("Zorbel.RT.IF.ADDIN.SVR");
        EXPECT_EQ(server->ask(row.url, row.method), 404) << row.url;
        EXPECT_EQ(server->answer("ZorbelVersion"), TVersion().toString()) << row.url;
        EXPECT_TRUE(log.contains(row.logged, "WARN")) << row.url << "\n" << log.all();
        EXPECT_FALSE(log.contains("could not find command", "FATAL")) << row.url;
    }
}

TEST_F(SessionRoutes, OnlyItsOwnPathReachesTheDeletionByAddress)
{
    addContact("c1", "s1", "eve@example.com");
    const std::string body = contactXml("eve@example.com", "");
    EXPECT_EQ(ask("/Contacts/AddIn/Other", "POST", {body}), 404);
    EXPECT_EQ(ask("/Contacts/AddIn/s1", "POST", {body}), 404);
    EXPECT_THAT(contactIds(), ElementsAre("c1"));
    EXPECT_EQ(ask("/Contacts/AddIn/DelByEmail", "POST", {body}), 200);
    EXPECT_THAT(contactIds(), IsEmpty());
}

TEST_F(Handshake, BeforeTheCalendarsFirstUploadItOnlyAnswers)
{
    moveTo(TTaskFsm::INITIALIZING_CALENDAR);
    EXPECT_EQ(server->ask("/Handshake", "POST", {}, true), 200);
    EXPECT_THAT(addinCalls(), IsEmpty());
}

TEST_F(Handshake, OnceConnectedItAnswersAndGreetsTheAddin)
{
    moveTo(TTaskFsm::CONNECTED);
    // The machine's time-out is set; the handshake's wait is cut short.
    TTimings::setScale(0.001);
    // Marked "Async" by the add-in, answered all the same.
    EXPECT_EQ(server->ask("/Handshake", "POST", {"<Whatever/>"}, true), 200);
    EXPECT_THAT(addinCalls(), ElementsAre("hello"));
}

TEST_F(ConflictCheck, EverySuccessfulCalendarRequestLeavesTheOneStoredCheck)
{
    const std::string events = eventsXml({eventXml("A", 100)});
    EXPECT_EQ(ask("/CalendarEvents", "POST", {events}), 200);
    EXPECT_EQ(ask("/CalendarEvents/A", "PUT", {events}), 200);
    EXPECT_EQ(ask("/CalendarUpdateMultiple", "POST",
                  {"<ModifiedEventsList><ModifiedEvents>" + events + "<UID>A</UID></ModifiedEvents></ModifiedEventsList>"}),
              200);
    EXPECT_EQ(ask("/CalendarDelMultiple", "POST", {"<UIDs><UID>A</UID></UIDs>"}), 200);
    EXPECT_EQ(ask("/CalendarEvents/none", "DELETE"), 200);
    EXPECT_THAT(storedActions(), ElementsAre("11:CheckConflict"));
    int runs = 0;
    for (const std::string& call : addinCalls())
        runs += call == "run:11:CheckConflict";
    EXPECT_EQ(runs, 5);
}

TEST_F(ConflictCheck, ARefusedCalendarRequestStartsNone)
{
    EXPECT_EQ(ask("/CalendarEvents/A", "GET"), 404);
    EXPECT_EQ(server->ask("/Session/999/CalendarEvents/A", "DELETE"), 404);
    EXPECT_THAT(storedActions(), IsEmpty());
}

}

namespace {

TEST(NounKinds, AVerbGivenANounOfAnotherKindIsABrokenInvariant)
{
    TIfCommand::Noun plain;
    TSvrRuntimeAddin::SessionNoun session;
    TRequest request("/Session/1/x", "POST");
    TResponse response(200, &request);
    const TLoggerPtr logger = getLogger("ADDIN.SVR");
    TLogCapture log("ADDIN.SVR");
    EXPECT_THROW(TSvrRuntimeAddin::sessionNounOf(&plain, logger), std::exception);
    EXPECT_THROW(TSvrRuntimeAddin::uniqueIdNounOf(&session, logger), std::exception);
    EXPECT_TRUE(log.contains("sNoun", "FATAL")) << log.all();
    EXPECT_TRUE(log.contains("iNoun", "FATAL")) << log.all();
    EXPECT_NO_THROW(TSvrRuntimeAddin::sessionNounOf(&session, logger));
}

}
