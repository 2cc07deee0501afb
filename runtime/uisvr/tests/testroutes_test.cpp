// The test and diagnostic routes: absent without the test setting, and with
// it the network switch, the peer check and the scripted registration test.
#include "uisvr/tsvrruntimeui.h"

#include "base/ttimings.h"
#include "core/tlocaluser.h"
#include "core/truntimeroot.h"
#include "core/ttaskfsm.h"
#include "platform/tdataprotection.h"
#include "tdatafolderenvironment.h"
#include "tlogcapture.h"

#include <gtest/gtest.h>

#include <apr_time.h>

#include <cstdlib>

namespace {
class IdleRx : public TTransportRx
{
public:
    IdleRx() : TTransportRx("idle", "IDLE") {}
    bool receive() override { return true; }
    void interrupt() override {}

protected:
    bool doOpen() override { return true; }
    bool doClose() override { return true; }
};

struct IdleChannels
{
    IdleRx rx;
};

class RoutesServer : private IdleChannels, public TSvrRuntimeUI
{
public:
    RoutesServer() : TSvrRuntimeUI(&rx, nullptr) { Initialize(); }

    void sendResponse(TCommandMsgBase&, std::unique_ptr<TResponse> response) override { _last = std::move(response); }

    int ask(const std::string& url, const std::string& body = std::string())
    {
        std::unique_ptr<TCommandMsgBase> message(new TRequest(url, "POST"));
        if (!body.empty()) {
            std::unique_ptr<TCommandMsgBase> record(new TCommandMsgBase());
            record->fromBuffer(body.c_str(), static_cast<int>(body.size()));
            message->setBodyXML(record.get(), 0);
        }
        _last.reset();
        getCommandListener()->onMessage(*message);
        return _last ? _last->getStatus(0) : -1;
    }

private:
    std::unique_ptr<TResponse> _last;
};

class TestRoutesTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_FALSE(testDataRoot().empty());
        TDataProtection::setKeyFile(testDataRoot() + "/config/data.key");
        oldScale = TTimings::scale();
        TTimings::setScale(0.001);
    }
    void TearDown() override
    {
        ::unsetenv("ZORBEL_TEST_ROUTES");
        TTaskFsm::setAllowedToConnect(true);
        TTimings::setScale(oldScale);
    }
    double oldScale = 1;
};
}

TEST_F(TestRoutesTest, WithoutTheTestSettingTheRoutesDoNotExist)
{
    ::unsetenv("ZORBEL_TEST_ROUTES");
    RoutesServer server;
    for (const char* route : {"/SpoofServer", "/ValidateConnected", "/SimNwConn"})
        EXPECT_EQ(404, server.ask(route, "<Up>False</Up>")) << route;
    EXPECT_TRUE(TTaskFsm::isAllowedToConnect());
}

TEST_F(TestRoutesTest, NetworkSwitchFollowsUpAndIsOffWithoutIt)
{
    ::setenv("ZORBEL_TEST_ROUTES", "1", 1);
    RoutesServer server;
    struct Case
    {
        const char* body;
        bool expected;
    };
    for (const Case& c : {Case{"<Up>False</Up>", false}, Case{"<Up>True</Up>", true}, Case{"", false}}) {
        TTaskFsm::setAllowedToConnect(!c.expected);
        EXPECT_EQ(200, server.ask("/SimNwConn", c.body));
        EXPECT_EQ(c.expected, TTaskFsm::isAllowedToConnect()) << c.body;
    }
    // No peer network has been started.
    EXPECT_EQ(500, server.ask("/ValidateConnected"));
}

TEST_F(TestRoutesTest, SpoofServerWaitsForTheRegistrationThenConnectsTheAccount)
{
    ::setenv("ZORBEL_TEST_ROUTES", "1", 1);
    TAccountMgr& accounts = TRuntimeRoot::instance().getAccountMgr();
    std::vector<std::string> ids;
    accounts.listUsers(ids);
    for (const std::string& id : ids)
        accounts.removeUser(id);
    RoutesServer server;
    TLogCapture capture("RT.TST");
    EXPECT_EQ(200, server.ask("/SpoofServer", "<wait>True</wait>"));
    EXPECT_TRUE(capture.contains("User must first be registered!", "ERROR"));

    TAccountXML account;
    account.pwd = "pw";
    account.email.pri = "cy@example.com";
    std::string freeBusy;
    ASSERT_TRUE(accounts.addUser(accounts.newUserId(), account, freeBusy));
    EXPECT_EQ(200, server.ask("/SpoofServer"));
    EXPECT_TRUE(capture.contains("server did not respond to registration", "ERROR"));

    std::shared_ptr<TLocalUser> user = accounts.getUser(accounts.getDefaultUserId());
    TLocalUser::Authentication authentication;
    authentication.expirationInSeconds.set(static_cast<int32_t>(apr_time_now() / APR_USEC_PER_SEC + 30 * 86400));
    user->setRegistered("z9", authentication);
    user->setEmailValidated(true);
    EXPECT_EQ(200, server.ask("/SpoofServer"));
    TTaskFsm* machine = TRuntimeRoot::instance().getTaskFsm(accounts.getDefaultUserId());
    ASSERT_NE(nullptr, machine);
    EXPECT_TRUE(machine->isConnected());
}
