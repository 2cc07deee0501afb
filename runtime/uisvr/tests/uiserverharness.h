#pragma once
// The browser interface server in process, its answers kept instead of sent,
// with one signed-in user whose tables the tests fill.
#include "uisvr/tsvrruntimeui.h"

#include "command/tcommandstatus.h"
#include "core/truntimeroot.h"
#include "database/tpendingaction.h"
#include "platform/tdataprotection.h"
#include "tdatafolderenvironment.h"

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

class HarnessRx : public TTransportRx
{
public:
    HarnessRx() : TTransportRx("quiet", "QUIET") {}
    bool receive() override { return true; }
    void interrupt() override {}

protected:
    bool doOpen() override { return true; }
    bool doClose() override { return true; }
};

struct HarnessChannels
{
    HarnessRx rx;
};

class UiServerHarness : private HarnessChannels, public TSvrRuntimeUI
{
public:
    UiServerHarness() : TSvrRuntimeUI(&rx, nullptr) { Initialize(); }

    void sendResponse(TCommandMsgBase&, std::unique_ptr<TResponse> response) override { _last = std::move(response); }

    // Status of one request whose element holds the given records (XML
    // texts), its answer in last().
    int ask(const std::string& url, const std::string& method, const std::vector<std::string>& bodies = {})
    {
        std::unique_ptr<TCommandMsgBase> message(new TRequest(url, method));
        for (const std::string& body : bodies) {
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

// What the follow-up actions of the verbs did, type by type.
struct ActionRecord
{
    int type;
    std::string user;
    std::string item;
};

class RecordedActions
{
public:
    static RecordedActions& instance();
    void add(const ActionRecord& record);
    std::vector<ActionRecord> take();
    // Run when an action of the type executes (the test's stand-in of the
    // web service or the peer).
    void onExecute(int type, std::function<void(const TPendingAction&)> effect);
    void runEffect(const TPendingAction& action);
    void clearEffects();

private:
    std::mutex _mutex;
    std::vector<ActionRecord> _records;
    std::map<int, std::function<void(const TPendingAction&)>> _effects;
};

// An action that records that it ran and stays stored.
class RecordingAction : public TPendingAction
{
public:
    void execute() override;
};

// The root's seams for the whole test program: records the contacts handed
// to the add-in and says whether the peer binding knows a user.
class RecordingSeams : public TRuntimeSeams
{
public:
    static RecordingSeams& instance();

    bool peerHasLocalUser(const std::string& userId) override;
    void addContactToAddin(const std::string& userId, const TContact& contact) override;

    void setPeerUser(const std::string& userId);
    // The e-mail addresses handed to the add-in, oldest first; emptied.
    std::vector<std::string> takeAddinContacts();

private:
    std::mutex _mutex;
    std::string _peerUser;
    std::vector<std::string> _addinContacts;
};

// Registers the recording action for every type the verbs start.
void registerRecordingActions();

// One signed-in user (id "User0102", "cat@example.com", network id
// "zcat") per test program.
class UiUserTest : public ::testing::Test
{
protected:
    static void SetUpTestSuite();
    void SetUp() override;
    void TearDown() override;

    static const char* userId() { return "User0102"; }
    // Signs in on the server and answers the session path "/Session/<id>".
    std::string signIn(UiServerHarness& server);

    double _oldScale = 1;
};
