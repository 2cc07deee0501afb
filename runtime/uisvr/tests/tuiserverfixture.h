#pragma once
// The browser interface server in process, its answers kept instead of sent,
// and a fixture that opens a session for an account of its own.
#include "uisvr/tsvrruntimeui.h"

#include "command/tresponse.h"
#include "core/truntimeroot.h"
#include "platform/tdataprotection.h"
#include "tdatafolderenvironment.h"
#include "xml/taccountxml.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

class TQuietRx : public TTransportRx
{
public:
    TQuietRx() : TTransportRx("quiet", "QUIET") {}
    bool receive() override { return true; }
    void interrupt() override {}

protected:
    bool doOpen() override { return true; }
    bool doClose() override { return true; }
};

struct TQuietChannels
{
    TQuietRx rx;
};

class TInProcessUiServer : private TQuietChannels, public TSvrRuntimeUI
{
public:
    TInProcessUiServer() : TSvrRuntimeUI(&rx, nullptr) { Initialize(); }

    void sendResponse(TCommandMsgBase&, std::unique_ptr<TResponse> response) override { _last = std::move(response); }

    // The status of one request, its answer in last(). body: the XML text of
    // the request element's first child.
    int ask(const std::string& url, const std::string& method, const std::string& body = std::string())
    {
        std::unique_ptr<TCommandMsgBase> message(new TRequest(url, method));
        if (!body.empty()) {
            TCommandMsgBase record;
            record.fromBuffer(body.c_str(), static_cast<int>(body.size()));
            message->setBodyXML(&record, 0);
        }
        _last.reset();
        getCommandListener()->onMessage(*message);
        return _last ? _last->getStatus(0) : -1;
    }
    TResponse& last() { return *_last; }

private:
    std::unique_ptr<TResponse> _last;
};

// Each test names its own account, so that its tables start empty.
class TUiSessionTest : public ::testing::Test
{
protected:
    void TearDown() override
    {
        if (!userId.empty())
            TRuntimeRoot::instance().getSessionMgr().endSessionsOf(userId);
    }

    // Adds the account and opens its session; "/Session/<id>" in base.
    void open(const std::string& user)
    {
        ASSERT_FALSE(testDataRoot().empty());
        TDataProtection::setKeyFile(testDataRoot() + "/config/data.key");
        userId = user;
        const std::string email = user + "@example.com";
        TAccountXML account;
        account.pwd = "pw";
        account.email.pri = email;
        std::string freeBusy;
        ASSERT_TRUE(TRuntimeRoot::instance().getAccountMgr().addUser(user, account, freeBusy));
        ASSERT_EQ(server.ask("/Login", "POST", "<Login><Pwd>pw</Pwd><Email>" + email + "</Email></Login>"), 200);
        base = "/Session/" + server.last().getValue("/TMsg/TRes/ZorbelToken");
        ASSERT_NE(TRuntimeRoot::instance().getUserContext(user), nullptr);
    }

    TInProcessUiServer server;
    std::string userId;
    std::string base;
};
