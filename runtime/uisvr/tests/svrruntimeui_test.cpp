/*
 * Sends requests to the browser interface server running in process and checks their status, their
 * answers and the log lines they leave. The fixture stores Ann's account on top of the base
 * set-up; a test then logs in by address, builds paths from the returned session id and reads the
 * last answer. login() leaves userId empty, so the base TearDown ends no session here and the
 * tests post "/Logoff" themselves. Log captures are opened before the requests whose lines they
 * must hold.
 */
#include "uisessiontest.h"

#include "tlogcapture.h"

namespace {
class UiServerTest : public UiSessionTest
{
protected:
    void SetUp() override
    {
        // The base goes first: it sets the data key file before an account with a password is
        // stored.
        UiSessionTest::SetUp();
        addAccount(kAnn, "ann@example.com");
    }
};
}

TEST_F(UiServerTest, SessionPathsNeedAnOpenSession)
{
    TLogCapture log("UI.SVR");
    struct Case { std::string url; std::string method; int status; };
    for (const Case& c : {Case{"/Session", "POST", 404}, Case{"/Session/", "POST", 404},
                          Case{"/Session/0/JSONPing", "POST", 404}, Case{"/Session/1/Options", "GET", 404}})
        EXPECT_EQ(server->ask(c.url, c.method), c.status) << c.url;
    // The ids "0" and "1" have one character, so the warning gives length 1 and stars for the id.
    EXPECT_TRUE(log.contains("invalid session *** (length 1)"));

    // The account is stored in lower case, so this login also shows that the address matches
    // whatever its case.
    const std::string session = login("Ann@Example.com");
    ASSERT_EQ(session.size(), 40u);
    // A second login while the session is open answers the same id, not a new session.
    EXPECT_EQ(login("Ann@Example.com"), session);
    base = "/Session/" + session;
    // Routes found reach a verb (whatever it answers); others 404.
    struct Route { std::string url; std::string method; bool found; };
    // The method is part of the route: "/Options" is found for GET and POST but is 404 for DELETE.
    // "/SimNwConn" is 404 only while ZORBEL_TEST_ROUTES is unset when the server is made.
    for (const Route& c : {Route{base + "/JSONPing", "POST", true}, Route{base + "/Options", "GET", true},
                           Route{base + "/Options", "POST", true}, Route{base + "/Options", "DELETE", false},
                           Route{base + "/Groups/ALL/DelGroupMember", "POST", true},
                           Route{base + "/Groups/ALL/AddGroupMember", "POST", false},
                           Route{base + "/Contacts/Ping", "POST", true}, Route{base + "/Nothing", "POST", false},
                           Route{"/Register", "POST", true}, Route{"/SimNwConn", "POST", false},
                           Route{"/TFileOther/index.htm", "GET", false}})
        EXPECT_EQ(server->ask(c.url, c.method) != 404, c.found) << c.url << " " << c.method;

    EXPECT_EQ(server->ask("/GetSession", "GET"), 200);
    EXPECT_EQ(server->last().getValue("/TMsg/TRes/ZorbelToken"), session);
    EXPECT_EQ(server->ask("/Logoff", "POST"), 200);
    EXPECT_EQ(server->ask(base + "/JSONPing", "POST"), 404);
    // With no session the request still answers 200, so the empty token is what tells that the
    // log-off worked.
    EXPECT_EQ(server->ask("/GetSession", "GET"), 200);
    EXPECT_EQ(server->last().getValue("/TMsg/TRes/ZorbelToken"), "");
    EXPECT_EQ(server->ask("/Login", "POST", "<Login><Pwd>no</Pwd><Email>ann@example.com</Email></Login>"), 401);
}

// The browser session's id is a secret like the password: no log line shows
// it, neither the command lines nor the warnings about a wrong id.
TEST_F(UiServerTest, TheSessionIdAndThePasswordNeverReachTheLog)
{
    // addAccount keeps an account already stored under the id, so this password needs an id that
    // no other test stores with another one.
    addAccount("u-zed", "zed@example.com", "Sekr1t-Passw0rd");
    TLogCapture tree("UI.SVR", log4cxx::Level::getTrace());
    TLogCapture runtime("Zorbel", log4cxx::Level::getTrace());
    const std::string session = login("zed@example.com", "Sekr1t-Passw0rd");
    ASSERT_EQ(session.size(), 40u);
    base = "/Session/" + session;
    EXPECT_EQ(server->ask(base + "/Options", "GET"), 200);
    server->ask(base + "/JSONPing", "POST");
    server->ask(base + "/Nothing", "POST");
    // A near miss of the id and a wrong password.
    const std::string nearMiss = session.substr(0, 39) + (session[39] == '1' ? "2" : "1");
    // The last character becomes "2" if it was "1" and "1" otherwise, so the id differs but keeps
    // its 40 characters.
    EXPECT_EQ(server->ask("/Session/" + nearMiss + "/Options", "GET"), 404);
    server->ask("/Login", "POST", loginBody("zed@example.com", "Wr0ng-Passw0rd"));

    const std::string text = tree.all() + runtime.all();
    // Shows that the captures do hold the requests; with empty logs the searches below would pass
    // for nothing.
    EXPECT_NE(text.find("Command /Session/***/Options (GET) Start"), std::string::npos) << text;
    EXPECT_TRUE(tree.contains("invalid session *** (length 40)")) << tree.all();
    // The first 12 and the last 12 of the 40 characters are searched, so an id logged in part is
    // found too.
    for (const std::string& secret : {session.substr(0, 12), session.substr(28), std::string("Sekr1t-Passw0rd"),
                                      std::string("Wr0ng-Passw0rd")})
        EXPECT_EQ(text.find(secret), std::string::npos) << secret << "\n" << text;
    server->ask("/Logoff", "POST");
}

TEST_F(UiServerTest, TheAccountAnswerCarriesNoPassword)
{
    const std::string session = login("Ann@Example.com");
    ASSERT_EQ(server->ask("/Session/" + session + "/Account", "GET"), 200);
    EXPECT_EQ(server->last().getValue("/TMsg/TRes/Account/Email/Pri"), "ann@example.com");
    // The element stays in the answer and only its value is empty, so both are checked.
    EXPECT_TRUE(server->last().exists("/TMsg/TRes/Account/Pwd"));
    EXPECT_EQ(server->last().getValue("/TMsg/TRes/Account/Pwd"), "");
    server->ask("/Logoff", "POST");
}

// A page left open after its session ended, or anyone on the machine, may
// post to paths that lead nowhere: no FATAL line, and a flood of them costs
// a line of each kind a period.
TEST_F(UiServerTest, RequestsOfEndedSessionsAndUnknownPathsAreWarnedOfOnceAPeriod)
{
    TLogCapture tree("UI.SVR");
    TLogCapture listener("Zorbel.RT.IF.UI.SVR");
    const std::string session = login("Ann@Example.com");
    ASSERT_EQ(server->ask("/Logoff", "POST"), 200);
    // Periods last a thousand times longer, so all ten rounds fall within one; at a short scale a
    // second warning could be due.
    scaleTimings(1000);
    for (int i = 0; i < 10; ++i) {
        EXPECT_EQ(server->ask("/Session/" + session + "/AddToLog", "POST", "<AddToLog><Log>late</Log></AddToLog>"), 404);
        // The path differs in each round, so the single line expected below shows that the limit
        // holds for the kind of warning, not for one path.
        EXPECT_EQ(server->ask("/Nothing/" + std::to_string(i), "POST"), 404);
    }
    std::vector<std::string> sessions, paths;
    std::vector<TLogCapture::Line> lines = tree.lines();
    for (const TLogCapture::Line& line : listener.lines())
        lines.push_back(line);
    const std::string all = tree.all() + listener.all();
    for (const TLogCapture::Line& line : lines) {
        EXPECT_NE(line.level, "FATAL") << line.text;
        if (line.text.find("invalid session") != std::string::npos)
            sessions.push_back(line.text);
        if (line.text.find("could not find command") != std::string::npos)
            paths.push_back(line.text);
    }
    // Exactly one: none at all would mean that the warning was lost.
    EXPECT_EQ(sessions.size(), 1u) << all;
    EXPECT_EQ(paths.size(), 1u) << all;
    EXPECT_EQ(all.find(session.substr(0, 12)), std::string::npos) << all;
}
