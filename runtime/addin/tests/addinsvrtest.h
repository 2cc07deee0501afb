#pragma once
// The add-in server in process for each test: requests go straight to its
// command listener and the answer is kept. The root's seams and the task
// state machines' environment record what the verbs hand on; the pending
// actions the verbs start record their runs and stay stored.
#include "addin/tsvrruntimeaddin.h"
#include "command/tresponse.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

class AddinTestServer : public TSvrRuntimeAddin
{
public:
    AddinTestServer();
    void sendResponse(TCommandMsgBase&, std::unique_ptr<TResponse> response) override;

    // The status of one request (-1 without an answer); records are XML
    // texts of its element. The answer stays in last().
    int ask(const std::string& url, const std::string& method, const std::vector<std::string>& records = {},
            bool async = false);
    // An element of the last answer below "/TMsg/TRes/"; "" without one.
    std::string answer(const std::string& element);
    bool answered() const { return _last != nullptr; }

private:
    std::unique_ptr<TResponse> _last;
};

class AddinServerTest : public ::testing::Test
{
protected:
    static const char* const kUser;
    static const char* const kEmail;
    static const char* const kZorbelId;

public:
    static std::string userOfTests() { return kUser; }

protected:
    void SetUp() override;
    void TearDown() override;

    // The stored account's session token; "" when refused.
    std::string login(const std::string& email, const std::string& password);
    // "/Session/<token>" + rest.
    std::string at(const std::string& rest) const { return _base + rest; }
    int ask(const std::string& rest, const std::string& method, const std::vector<std::string>& records = {})
    {
        return server->ask(at(rest), method, records);
    }

    // A stored contact of the user; sharing status when zorbelId is given.
    void addContact(const std::string& contactId, const std::string& srcId, const std::string& primary,
                    const std::vector<std::string>& alternates = {}, const std::string& zorbelId = std::string(),
                    int remoteAccess = 0);
    // The live contact ids, ascending.
    std::vector<std::string> contactIds();
    // "<primary>|<alt>|<alt>..." of a stored contact; "" when none.
    std::string addressesOf(const std::string& contactId);
    std::string srcIdOf(const std::string& contactId);
    // "<EventID>/<SrcID>/<ContactID>" of the live events, ascending.
    std::vector<std::string> events();
    // "<type>:<item>" of the user's stored pending actions, ascending.
    std::vector<std::string> storedActions();

    static std::string contactXml(const std::string& primary, const std::string& srcId,
                                  const std::vector<std::string>& alternates = {},
                                  const std::string& contactId = std::string());
    // An "Event" of seconds start..start+60 without EventID.
    static std::string eventXml(const std::string& srcId, int start, const std::string& eventId = std::string());
    static std::string eventsXml(const std::vector<std::string>& events);

    std::unique_ptr<AddinTestServer> server;
    std::string session;

private:
    std::string _base;
    double _oldScale = 1;
};

// What the verbs handed to the seams and which actions ran, oldest first:
// "add:<e-mail>", "revoke:<contact>", "status:<src>:<address>", "buddies",
// "fbfile", "hello", "run:<type>:<item>".
std::vector<std::string> addinCalls();
void forgetAddinCalls();
// Whether the peer binding knows the user (default: no).
void setPeerKnowsUser(bool known);
