#include "uisvr/tsvrruntimeui.h"

#include "command/tcommandstatus.h"
#include "core/truntimeroot.h"
#include "platform/tdataprotection.h"
#include "tdatafolderenvironment.h"
#include "tlogcapture.h"

#include <gtest/gtest.h>

#include <memory>
#include <mutex>
#include <vector>

namespace {
class QuietRx : public TTransportRx
{
public:
    QuietRx() : TTransportRx("quiet", "QUIET") {}
    bool receive() override { return true; }
    void interrupt() override {}

protected:
    bool doOpen() override { return true; }
    bool doClose() override { return true; }
};

struct ServerChannels
{
    QuietRx rx;
};

// The server with its answers kept instead of sent.
class TestUiServer : private ServerChannels, public TSvrRuntimeUI
{
public:
    TestUiServer() : TSvrRuntimeUI(&rx, nullptr) { Initialize(); }

    void sendResponse(TCommandMsgBase&, std::unique_ptr<TResponse> response) override { _last = std::move(response); }

    // Status of one request, and its answer in last().
    int ask(const std::string& url, const std::string& method, const std::string& body = std::string())
    {
        std::unique_ptr<TCommandMsgBase> message(new TRequest(url, method));
        if (!body.empty()) {
            std::unique_ptr<TCommandMsgBase> record(new TCommandMsgBase());
            record->fromBuffer(body.c_str(), static_cast<int>(body.size()));
            message->setBodyXML(record.get(), 0);
        }
        _last.reset();
        getCommandListener()->onMessage(*message);
        return _last ? _last->getStatus(0) : -1;
    }
    TResponse& last() { return *_last; }

private:
    std::unique_ptr<TResponse> _last;
};

class UiServerTest : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        ASSERT_FALSE(testDataRoot().empty());
        TDataProtection::setKeyFile(testDataRoot() + "/config/data.key");
        TAccountXML account;
        account.pwd = "pw";
        account.email.pri = "ann@example.com";
        std::string fb;
        TRuntimeRoot::instance().getAccountMgr().addUser("User0001", account, fb);
    }

    std::string login(TestUiServer& server)
    {
        EXPECT_EQ(server.ask("/Login", "POST", "<Login><Pwd>pw</Pwd><Email>Ann@Example.com</Email></Login>"), 200);
        return server.last().getValue("/TMsg/TRes/ZorbelToken");
    }
};
}

TEST_F(UiServerTest, SessionPathsNeedAnOpenSession)
{
    TestUiServer server;
    TLogCapture log("UI.SVR");
    struct Case { std::string url; std::string method; int status; };
    for (const Case& c : {Case{"/Session", "POST", 404}, Case{"/Session/", "POST", 404},
                          Case{"/Session/0/JSONPing", "POST", 404}, Case{"/Session/1/Options", "GET", 404}})
        EXPECT_EQ(server.ask(c.url, c.method), c.status) << c.url;
    EXPECT_TRUE(log.contains("invalid session 0"));

    const std::string session = login(server);
    ASSERT_EQ(session.size(), 40u);
    EXPECT_EQ(login(server), session);
    const std::string base = "/Session/" + session;
    // Routes found reach a verb (whatever it answers); others 404.
    struct Route { std::string url; std::string method; bool found; };
    for (const Route& c : {Route{base + "/JSONPing", "POST", true}, Route{base + "/Options", "GET", true},
                           Route{base + "/Options", "POST", true}, Route{base + "/Options", "DELETE", false},
                           Route{base + "/Groups/ALL/DelGroupMember", "POST", true},
                           Route{base + "/Groups/ALL/AddGroupMember", "POST", false},
                           Route{base + "/Contacts/Ping", "POST", true}, Route{base + "/Nothing", "POST", false},
                           Route{"/Register", "POST", true}, Route{"/SimNwConn", "POST", false},
                           Route{"/TFileOther/index.htm", "GET", false}})
        EXPECT_EQ(server.ask(c.url, c.method) != 404, c.found) << c.url << " " << c.method;

    EXPECT_EQ(server.ask("/GetSession", "GET"), 200);
    EXPECT_EQ(server.last().getValue("/TMsg/TRes/ZorbelToken"), session);
    EXPECT_EQ(server.ask("/Logoff", "POST"), 200);
    EXPECT_EQ(server.ask(base + "/JSONPing", "POST"), 404);
    EXPECT_EQ(server.ask("/GetSession", "GET"), 200);
    EXPECT_EQ(server.last().getValue("/TMsg/TRes/ZorbelToken"), "");
    EXPECT_EQ(server.ask("/Login", "POST", "<Login><Pwd>no</Pwd><Email>ann@example.com</Email></Login>"), 401);
}

TEST_F(UiServerTest, TheAccountAnswerCarriesNoPassword)
{
    TestUiServer server;
    const std::string session = login(server);
    ASSERT_EQ(server.ask("/Session/" + session + "/Account", "GET"), 200);
    EXPECT_EQ(server.last().getValue("/TMsg/TRes/Account/Email/Pri"), "ann@example.com");
    EXPECT_TRUE(server.last().exists("/TMsg/TRes/Account/Pwd"));
    EXPECT_EQ(server.last().getValue("/TMsg/TRes/Account/Pwd"), "");
    server.ask("/Logoff", "POST");
}
