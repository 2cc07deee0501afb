// The test and diagnostic routes: absent without the test setting, and with
// it the network switch, the peer check and the scripted registration test;
// the pages' settings, which tell them the test mode.
#include "uisessiontest.h"

#include "core/tlocaluser.h"
#include "core/truntimeroot.h"
#include "core/ttaskfsm.h"
#include "tlogcapture.h"
#include "twaituntil.h"

#include <gtest/gtest.h>

#include <apr_time.h>

#include <cstdlib>

namespace {
class TestRoutesTest : public UiSessionTest
{
protected:
    void SetUp() override
    {
        UiSessionTest::SetUp();
        scaleTimings(0.001);
    }
    void TearDown() override
    {
        ::unsetenv("ZORBEL_TEST_ROUTES");
        TTaskFsm::setAllowedToConnect(true);
        UiSessionTest::TearDown();
    }
};
}

TEST_F(TestRoutesTest, WithoutTheTestSettingTheRoutesDoNotExist)
{
    ::unsetenv("ZORBEL_TEST_ROUTES");
    restartServer();
    for (const char* route : {"/SpoofServer", "/ValidateConnected", "/SimNwConn"})
        EXPECT_EQ(404, server->ask(route, "POST", "<Up>False</Up>")) << route;
    EXPECT_TRUE(TTaskFsm::isAllowedToConnect());
}

// The pages learn from "/PageSettings", with no session, whether to tell
// where their controls and the pointer are, and their time-outs (scaled to
// a thousandth here).
TEST_F(TestRoutesTest, PageSettingsTellTheTestModeAndTheScaledTimeOuts)
{
    for (const bool on : {false, true}) {
        if (on)
            ::setenv("ZORBEL_TEST_ROUTES", "1", 1);
        else
            ::unsetenv("ZORBEL_TEST_ROUTES");
        restartServer();
        ASSERT_EQ(200, server->ask("/PageSettings", "GET")) << on;
        EXPECT_EQ(server->answer("PageSettings/TestMode"), on ? "True" : "False");
        EXPECT_EQ(server->answer("PageSettings/RequestTimeout"), "60");
        EXPECT_EQ(server->answer("PageSettings/PollTimeout"), "15");
        // The page's own periods; one shorter than a millisecond is told as 1, never 0.
        const std::pair<const char*, const char*> periods[] = {
            {"PollPeriod", "3"}, {"PollSoon", "1"}, {"NoticeLifetime", "20"}, {"ProgressPeriod", "2"},
            {"LogWait", "2"},    {"SearchPause", "1"}, {"PlacesPause", "1"}};
        for (const auto& period : periods)
            EXPECT_EQ(server->answer(std::string("PageSettings/") + period.first), period.second) << period.first;
    }
    EXPECT_EQ(404, server->ask("/PageSettings", "POST"));
}

TEST_F(TestRoutesTest, NetworkSwitchFollowsUpAndIsOffWithoutIt)
{
    ::setenv("ZORBEL_TEST_ROUTES", "1", 1);
    restartServer();
    struct Case
    {
        const char* body;
        bool expected;
    };
    for (const Case& c : {Case{"<Up>False</Up>", false}, Case{"<Up>True</Up>", true}, Case{"", false}}) {
        TTaskFsm::setAllowedToConnect(!c.expected);
        EXPECT_EQ(200, server->ask("/SimNwConn", "POST", c.body));
        EXPECT_EQ(c.expected, TTaskFsm::isAllowedToConnect()) << c.body;
    }
    // No peer network has been started.
    EXPECT_EQ(500, server->ask("/ValidateConnected", "POST"));
}

TEST_F(TestRoutesTest, SpoofServerWaitsForTheRegistrationThenConnectsTheAccount)
{
    ::setenv("ZORBEL_TEST_ROUTES", "1", 1);
    TAccountMgr& accounts = TRuntimeRoot::instance().getAccountMgr();
    forgetAccounts();
    restartServer();
    TLogCapture capture("RT.TST");
    EXPECT_EQ(200, server->ask("/SpoofServer", "POST", "<wait>True</wait>"));
    EXPECT_TRUE(capture.contains("User must first be registered!", "ERROR"));

    TAccountXML account;
    account.pwd = "pw";
    account.email.pri = "cy@example.com";
    std::string freeBusy;
    ASSERT_TRUE(accounts.addUser(accounts.newUserId(), account, freeBusy));
    EXPECT_EQ(200, server->ask("/SpoofServer", "POST"));
    EXPECT_TRUE(capture.contains("server did not respond to registration", "ERROR"));

    std::shared_ptr<TLocalUser> user = accounts.getUser(accounts.getDefaultUserId());
    TLocalUser::Authentication authentication;
    authentication.expirationInSeconds.set(static_cast<int32_t>(apr_time_now() / APR_USEC_PER_SEC + 30 * 86400));
    user->setRegistered("z9", authentication);
    user->setEmailValidated(true);
    EXPECT_EQ(200, server->ask("/SpoofServer", "POST"));
    TTaskFsm* machine = TRuntimeRoot::instance().getTaskFsm(accounts.getDefaultUserId());
    ASSERT_NE(nullptr, machine);
    // The tester's own wait is short at this scale; the change comes.
    EXPECT_TRUE(waitUntil([&] { return machine->isConnected(); }));
}
