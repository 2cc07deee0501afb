/*
 * Drives the browser interface server inside the test process. A request built in ask() runs
 * through the command listener and its answer lands in _last by way of sendResponse(). Side
 * effects end up in two places: add-in calls and pending-action runs in the process-wide record(),
 * update types in ShellStandIn. SessionVerbTest ties these together: it installs the seams and the
 * account once per suite, then gives each test a cleared record, a started shell and a signed-in
 * server, in that order. Mutexes guard the recorded lists, which are read as copies.
 */
#pragma once
// In-process browser interface server for the verb tests: requests go
// straight to the command listener and answers are kept. The runtime gets
// seams that record what would go to the add-in and pending-action classes
// that record their runs instead of sending.
#include "command/tcommandstatus.h"
#include "command/tifcommand.h"
#include "core/truntimeroot.h"
#include "core/truntimeseams.h"
#include "core/ttaskbarclient.h"
#include "command/ttransportmemrx.h"
#include "command/ttransportmemtx.h"
#include "database/tpendingaction.h"
#include "platform/tdataprotection.h"
#include "tables/tcontacttable.h"
#include "tdatafolderenvironment.h"
#include "uisvr/tsvrruntimeui.h"
#include "xml/taccountxml.h"
#include "xml/tcontact.h"
#include "xml/tstatusentryxml.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <string>
#include <vector>

namespace verbtest {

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

// A base class of the server rather than a member, because bases are built in the order they are
// declared: rx exists when TSvrRuntimeUI is handed its address, and outlives it.
struct ServerChannels
{
    QuietRx rx;
};

// What reached the add-in seam and which pending actions ran.
struct Record
{
    std::mutex mutex;
    std::vector<std::string> addin;
    std::vector<std::string> executed;  // "<type>:<item>"

    // The list passed in must be one of this object's own, since the mutex held here guards only
    // those.
    void add(std::vector<std::string>& to, const std::string& text)
    {
        std::lock_guard<std::mutex> guard(mutex);
        to.push_back(text);
    }
    // Returns a copy made under the lock, so a test can go through it while more is being
    // recorded.
    std::vector<std::string> get(const std::vector<std::string>& from)
    {
        std::lock_guard<std::mutex> guard(mutex);
        return from;
    }
    void clear()
    {
        std::lock_guard<std::mutex> guard(mutex);
        addin.clear();
        executed.clear();
    }
};

inline Record& record()
{
    // Never deleted, so a thread that records something while the process shuts down still finds
    // the lists and the mutex.
    static Record* instance = new Record();
    return *instance;
}

class RecordingAction : public TPendingAction
{
public:
    void execute() override
    {
        // An action of type 7 for item c1 is kept as 7:c1. storedActions() uses the same form, so
        // what ran and what is stored can be compared.
        record().add(record().executed, std::to_string(getType()) + ":" + getItemId());
    }
};

class RecordingSeams : public TRuntimeSeams
{
public:
    void registerPendingActionFactories() override
    {
        for (int type : {TPENDING_WEB_QUERY_USER, TPENDING_P2P_ACCESS_RESPONSE, TPENDING_P2P_ACCESS_NOTIF,
                         TPENDING_P2P_ACCESS_REQUEST})
            TPendingAction::registerFactory(type, 0,
                                            std::make_shared<TPendingAction::FactoryTemplate<RecordingAction>>());
    }
    bool waitForAddin(int64_t) override
    {
        // The argument is ignored and false comes back at once, so no test spends time waiting
        // here.
        record().add(record().addin, "wait");
        return false;
    }
    void popupMeeting(const TMeeting&) override { record().add(record().addin, "meeting"); }
    void openContactWindow(const TContact& contact) override
    {
        record().add(record().addin, "open:" + contact.email.pri.get());
    }
    void addContactToAddin(const std::string&, const TContact& contact) override
    {
        record().add(record().addin, "add:" + contact.email.pri.get());
    }
};

// The server with its answers kept instead of sent.
class TestUiServer : private ServerChannels, public TSvrRuntimeUI
{
public:
    TestUiServer() : TSvrRuntimeUI(&rx, nullptr) { Initialize(); }

    void sendResponse(TCommandMsgBase&, std::unique_ptr<TResponse> response) override { _last = std::move(response); }

    // Status of one request, and its answer in last(); the body is one record.
    int ask(const std::string& url, const std::string& method, const std::string& body = std::string())
    {
        std::unique_ptr<TCommandMsgBase> message(new TRequest(url, method));
        if (!body.empty()) {
            std::unique_ptr<TCommandMsgBase> record(new TCommandMsgBase());
            record->fromBuffer(body.c_str(), static_cast<int>(body.size()));
            message->setBodyXML(record.get(), 0);
        }
        // Drops the previous answer first, so a request that gets none yields -1 and not the
        // status of the one before. The answer must arrive before onMessage() returns, as nothing
        // here waits for it.
        _last.reset();
        getCommandListener()->onMessage(*message);
        return _last ? _last->getStatus(0) : -1;
    }
    // Usable only after an ask() that did not return -1; the next ask() destroys the object
    // referred to.
    TResponse& last() { return *_last; }

private:
    std::unique_ptr<TResponse> _last;
};

// Made before the shell and gone after it.
struct ShellChannels
{
    TTransportMemRx shellRx{TTaskbarClient::kShellReads};
    TTransportMemTx shellTx{TTaskbarClient::kShellWrites};
};

// The desktop shell's command interface: the update types it was sent.
class ShellStandIn : private ShellChannels, public TIfCommand
{
public:
    ShellStandIn() : TIfCommand("TaskbarSvr", &shellRx, &shellTx, 0) { createServer(); }
    // Stops while the mutex and the list still exist; a verb running later would touch destroyed
    // members.
    ~ShellStandIn() override { Stop(); }

    std::vector<int> updates()
    {
        std::lock_guard<std::mutex> guard(_mutex);
        return _updates;
    }
    void clear()
    {
        std::lock_guard<std::mutex> guard(_mutex);
        _updates.clear();
    }

protected:
    class UpdateVerb : public Verb
    {
    public:
        explicit UpdateVerb(ShellStandIn& shell) : Verb("POST", true), _shell(shell) {}
        int execute(Noun*, TRequest& request, TResponse&) override
        {
            std::lock_guard<std::mutex> guard(_shell._mutex);
            _shell._updates.push_back(std::stoi(request.getValue("/TMsg/TReq/UIUpdateCmd/updateType")));
            return 200;
        }
        ShellStandIn& _shell;
    };
    class IgnoreVerb : public Verb
    {
    public:
        IgnoreVerb() : Verb("POST", false) {}
        int execute(Noun*, TRequest&, TResponse&) override { return 200; }
    };
    void registerCommands() override
    {
        addVerb("UIUpdate", new UpdateVerb(*this));
        addVerb("StateChangeNotif", new IgnoreVerb());
    }

private:
    std::mutex _mutex;
    std::vector<int> _updates;
};

// Bounded wait for a condition that other threads bring about.
inline bool waitFor(const std::function<bool()>& done)
{
    for (int i = 0; i < 5000 && !done(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    // Asked once more after the loop, so a condition that comes true during the last of the 5000
    // sleeps still counts. The condition must therefore stay true once it is, and bear repeated
    // calls.
    return done();
}

const char* const kUser = "User0001";

// One signed-in user with a server; contacts are made per test.
class SessionVerbTest : public ::testing::Test
{
protected:
    // Runs once for the suite, so its tests share the account. The seams and the key file are set
    // before addUser() makes that account.
    static void SetUpTestSuite()
    {
        ASSERT_FALSE(testDataRoot().empty());
        TRuntimeRoot::instance().setSeams(std::make_shared<RecordingSeams>());
        TDataProtection::setKeyFile(testDataRoot() + "/config/data.key");
        TAccountXML account;
        account.pwd = "pw";
        account.email.pri = "ann@example.com";
        account.firstName = "Ann";
        account.lastName = "Lee";
        std::string fb;
        TRuntimeRoot::instance().getAccountMgr().addUser(kUser, account, fb);
    }

    void SetUp() override
    {
        record().clear();
        shell = std::make_unique<ShellStandIn>();
        ASSERT_TRUE(shell->Initialize());
        shell->Start();
        server = std::make_unique<TestUiServer>();
        ASSERT_EQ(server->ask("/Login", "POST", "<Login><Pwd>pw</Pwd><Email>ann@example.com</Email></Login>"), 200);
        // Prefix for the requests of this session: the token abc gives /Session/abc, to which a
        // test appends the rest of the path.
        base = "/Session/" + server->last().getValue("/TMsg/TRes/ZorbelToken");
        ASSERT_NE(TRuntimeRoot::instance().getUserContext(kUser), nullptr);
    }

    // A contact of the user; a network user when zorbelId is given.
    static void addContact(const std::string& id, const std::string& first, const std::string& email,
                           const std::string& zorbelId = std::string())
    {
        TContact contact;
        contact.contactID.set(id);
        contact.firstName = first;
        contact.lastName = "Doe";
        contact.email.pri = email;
        TXMLDoc doc("");
        TSerialXML::toMessage(contact, doc, "/");
        ASSERT_TRUE(TContactTable::DbEntry(kUser, 0, id).save(doc));
        if (zorbelId.empty())
            return;
        // The status is read by the contact's id and written back changed, so an entry must
        // already exist; this relies on the save above.
        TStatusEntryXML status;
        ASSERT_TRUE(TContactTable(kUser).readBuddyStatusById(id, status));
        status.onZorbel.set(true);
        status.zorbelID = zorbelId;
        ASSERT_TRUE(TContactTable(kUser).writeBuddyStatus(status));
    }

    static TStatusEntryXML statusOf(const std::string& id)
    {
        // A failed read marks the test as failed but still returns the default entry, because
        // ASSERT macros cannot be used in a function that returns a value.
        TStatusEntryXML status;
        EXPECT_TRUE(TContactTable(kUser).readBuddyStatusById(id, status));
        return status;
    }

    // "<type>:<item>" of the user's stored pending actions of an item.
    static std::vector<std::string> storedActions(const std::string& itemId)
    {
        std::vector<std::string> out;
        for (const auto& action : TPendingAction::findByItemId(kUser, itemId))
            out.push_back(std::to_string(action->getType()) + ":" + action->getItemId());
        return out;
    }

    // The server goes first, while the shell is still there; the shell is destroyed later, with
    // the fixture object.
    void TearDown() override { server.reset(); }

    std::unique_ptr<ShellStandIn> shell;
    std::unique_ptr<TestUiServer> server;
    std::string base;
};

}
