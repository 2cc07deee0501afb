// A stored account's task state machine against the stand-in service, with
// the runtime's own environment: it reaches the connected state, tells the
// desktop notification client, hands its offline messages to the peer layer
// (which the service then forgets) and replays its stored actions.
#include "base/ttimings.h"
#include "core/taccountmgr.h"
#include "core/tlocaluser.h"
#include "core/truntimeroot.h"
#include "core/truntimetaskenvironment.h"
#include "database/tpendingaction.h"
#include "platform/tdataprotection.h"
#include "tdatafolderenvironment.h"
#include "tservicestandin.h"
#include "twaituntil.h"
#include "transport/ttransporthttpclientsidetx.h"
#include "webservice/tclizorbelserver.h"
#include "webservice/truntimewebservicehost.h"
#include "webservice/ttaskwebserviceclient.h"

#include <gtest/gtest.h>

#include <apr_time.h>

#include <algorithm>
#include <atomic>
#include <thread>
#include <mutex>
#include <set>

namespace {
const char* const kUser = "User0001";

// Guards gExecuted and the lists of the recording environment, which other threads fill while the
// test thread polls them.
std::mutex gMutex;
std::vector<std::string> gExecuted;

// A stored action of the group replayed on connection.
class ReplayedAction : public TPendingAction
{
public:
    ReplayedAction() = default;
    ReplayedAction(const std::string& item) : TPendingAction(TPENDING_WEB_QUERY_USER, kUser, item) {}
    // Notes the item and then clears the action, so that nothing of its group is left in the store
    // after the replay.
    void execute() override
    {
        std::lock_guard<std::mutex> guard(gMutex);
        gExecuted.push_back(getItemId());
        clear();
    }
};

// Keeps the behaviour of the runtime environment except for a few answers: the network counts as
// connected, the peer id is fixed, and offline messages are recorded instead of handed on. The
// lists are guarded by gMutex; the two hold members are atomics, because they are read and set
// outside that lock.
class RecordingEnvironment : public TRuntimeTaskEnvironment
{
public:
    void notifyState(const std::string& userId, int state) override
    {
        {
            // The lock ends with this inner block. Kept during the wait below, it would block
            // reported() and the other readers for as long as the machine is held.
            std::lock_guard<std::mutex> guard(gMutex);
            states.push_back(state);
        }
        // Held, the report goes on only once the machine is being stopped.
        if (TTaskFsm* machine = holdUntilStopped.load()) {
            // Tells the test that the machine's thread is now inside its report.
            held = true;
            // The thread stops being enabled when a stop is requested, so the wait ends with the
            // stop it is meant to overlap. The limit of 60 seconds keeps it from waiting for good.
            waitUntil([&] { return !machine->getThread().enabled(); }, std::chrono::seconds(60));
        }
        // The report still goes on to the runtime environment after it has been recorded.
        TRuntimeTaskEnvironment::notifyState(userId, state);
    }
    bool internetConnected() override { return true; }
    std::string localPeerIdText() override { return "peer-1"; }
    // Takes the messages whose "ID" is not refused.
    TTaskFsm::MessageList deliverOfflineMessages(const std::string&, const TTaskFsm::MessageList& messages) override
    {
        std::lock_guard<std::mutex> guard(gMutex);
        TTaskFsm::MessageList taken;
        std::vector<std::string> ids;
        for (const auto& message : messages) {
            delivered.push_back(message->toString());
            const std::string id = message->getAttribute("/Message", "ID");
            ids.push_back(id);
            // Only messages in the returned list count as taken; the client asks the service to
            // delete those, while refused ones come again with a later fetch.
            if (!refused.count(id))
                taken.push_back(message);
        }
        // Holds one entry per delivery with all its ids, refused ones included, so a test can see
        // what the service still offered each time.
        deliveries.push_back(ids);
        return taken;
    }
    // Replaces the whole set and does not add to it: refusing only m2 after m1 and m2 lets m1
    // through.
    void refuse(std::set<std::string> ids)
    {
        std::lock_guard<std::mutex> guard(gMutex);
        refused = std::move(ids);
    }
    std::vector<std::vector<std::string>> deliveriesSoFar()
    {
        std::lock_guard<std::mutex> guard(gMutex);
        return deliveries;
    }
    // True if the state was reported at some time, even when the machine has since moved on.
    bool reported(int state)
    {
        std::lock_guard<std::mutex> guard(gMutex);
        return std::find(states.begin(), states.end(), state) != states.end();
    }

    std::vector<int> states;
    std::vector<std::string> delivered;
    std::vector<std::vector<std::string>> deliveries;
    std::set<std::string> refused;
    // While this is null, reports pass without being held.
    std::atomic<TTaskFsm*> holdUntilStopped{nullptr};
    std::atomic<bool> held{false};
};

nlohmann::json offline(const std::string& id)
{
    // The id is also part of the message text, so "m1" gives a Message with ID "m1" and the body
    // "hi m1", and both can be recognised later.
    return {{"id", id}, {"xml", "<Message ID=\"" + id + "\" From=\"z2\"><Body>hi " + id + "</Body></Message>"}};
}

// The stand-in holding offline messages for z1, a client on it, and the
// runtime's hosts wired to it and to the recording environment.
class ConnectWithServiceTest : public ::testing::Test
{
protected:
    // The order matters: the service must run before its address is known, the client is started
    // before the web service task gets its pointer, and the environment is in place before a test
    // adds an account.
    void SetUp() override
    {
        ASSERT_FALSE(testDataRoot().empty());
        TDataProtection::setKeyFile(testDataRoot() + "/config/zorbel/data.key");
        // The scale holds for the whole process, so the earlier value is kept and put back in
        // TearDown.
        oldScale = TTimings::scale();
        TTimings::setScale(0.01);
        TTransportHttpClientSideTx::setCaFile(TServiceStandIn::caFile());
        standin.reset(new TServiceStandIn(true, {{"z1", "ann@x.org", "pw-1", "Ann", "Lee"}}));
        ASSERT_TRUE(standin->running());
        TCliZorbelServer::Settings settings;
        settings.secureUrl = standin->baseUrl();
        settings.plainUrl = "http://127.0.0.1:" + std::to_string(standin->port()) + "/plain";
        client.reset(new TCliZorbelServer(settings));
        ASSERT_TRUE(client->Initialize());
        client->Start();

        // The facade is installed by address and stays installed after the test, so it must
        // outlive the fixture; hence static.
        static TIfZorbelServer::DefaultAccountFacade facade;
        TIfZorbelServerBase::installAccountFacade(&facade);
        // The host looks the machine up by user id whenever it needs one, so accounts can be added
        // after it is installed.
        TWebServiceHost::install(std::make_shared<TRuntimeWebServiceHost>(
            [](const std::string& userId) { return TRuntimeRoot::instance().getTaskFsm(userId); }));
        TTaskWebService::install(std::make_shared<TTaskWebServiceClient>(client.get()));
        env = std::make_shared<RecordingEnvironment>();
        TTaskFsm::setEnvironment(env);
    }

    // Takes things down from the user inwards: first the account's machine, which uses the client
    // and the environment, then the client, and last the installed hooks.
    void TearDown() override
    {
        // An empty id means there is no account to stop, either because none was added or because
        // a test gave up on stopping it.
        if (!userId.empty())
            TRuntimeRoot::instance().getUserContext(userId)->stop();
        if (client)
            client->Stop();
        TTaskFsm::setEnvironment(nullptr);
        TTaskWebService::install(nullptr);
        TTimings::setScale(oldScale);
    }

    void seedOffline(const std::vector<std::string>& ids)
    {
        nlohmann::json control;
        // Set as an array explicitly, so that an empty id list still gives a list and not a null
        // value.
        control["offline"]["z1"] = nlohmann::json::array();
        for (const auto& id : ids)
            control["offline"]["z1"].push_back(offline(id));
        standin->setControl(control);
    }

    // Stores a signed-in account of z1 that may connect once allowed (the
    // address differs per account: one process may hold several).
    TTaskFsm* addAccount(const std::string& id, const std::string& email)
    {
        // Remembered first, so that TearDown stops the account even if a later step fails.
        userId = id;
        TAccountMgr& accounts = TRuntimeRoot::instance().getAccountMgr();
        TAccountXML record;
        record.pwd = "pw-1";
        record.email.pri = email;
        std::string freeBusy;
        // An EXPECT, because the ASSERT macros return without a value and cannot be used in a
        // function that returns a pointer.
        EXPECT_TRUE(accounts.addUser(userId, record, freeBusy));
        std::shared_ptr<TLocalUser> user = accounts.getUser(userId);
        // From here on the record gets what a completed registration would have left: profile,
        // service id with its authentication, validated address and calendar.
        user->setProfile(TProfileXML());
        TLocalUser::Authentication authentication;
        // APR counts in microseconds, so the time is divided down to seconds before 30 days, or
        // 2592000 seconds, are added.
        authentication.expirationInSeconds.set(
            static_cast<int32_t>(apr_time_now() / APR_USEC_PER_SEC + 30 * 86400));
        user->setRegistered("z1", authentication);
        user->setEmailValidated(true);
        user->setCalendarInitialized();
        return TRuntimeRoot::instance().getTaskFsm(userId);
    }

    // The bodies of the "ManageMessage.Delete" requests the stand-in got.
    std::vector<std::string> deletions()
    {
        std::vector<std::string> bodies;
        // One request can carry several types; its body is listed if a deletion is among them.
        for (const auto& entry : standin->received())
            for (const auto& type : entry["types"])
                if (type == "ManageMessage.Delete")
                    bodies.push_back(entry["body"]);
        return bodies;
    }

    double oldScale = 1;
    std::unique_ptr<TServiceStandIn> standin;
    std::unique_ptr<TCliZorbelServer> client;
    std::shared_ptr<RecordingEnvironment> env;
    std::string userId;
};
}

TEST_F(ConnectWithServiceTest, StoredAccountConnectsGetsItsMessagesAndReplaysItsActions)
{
    seedOffline({"m1"});
    // The factory has to be registered before the machine connects, since the replay needs it to
    // turn the stored row back into a ReplayedAction.
    TPendingAction::registerFactory(TPENDING_WEB_QUERY_USER, 0,
                                    std::make_shared<TPendingAction::FactoryTemplate<ReplayedAction>>());

    // The action is stored while the machine may not connect yet.
    TTaskFsm::setAllowedToConnect(false);
    TTaskFsm* machine = addAccount(kUser, "ann@x.org");
    ASSERT_NE(nullptr, machine);
    // Saved but not executed, so an entry in gExecuted can only come from the replay.
    ReplayedAction("item-1").save();
    TTaskFsm::setAllowedToConnect(true);

    // The state is current before its entry (report, replay) has run.
    const auto replayed = [&] {
        // This takes gMutex itself, and so does reported(). The wait below calls them one after
        // the other, as a std::mutex must not be locked twice by one thread.
        std::lock_guard<std::mutex> guard(gMutex);
        return !gExecuted.empty() && !env->delivered.empty();
    };
    EXPECT_TRUE(waitUntil([&] { return machine->isConnected() && env->reported(TTaskFsm::CONNECTED) && replayed(); },
                          std::chrono::seconds(60)));
    EXPECT_TRUE(machine->isConnected());
    EXPECT_TRUE(env->reported(TTaskFsm::WAITING_FOR_CONNECT));
    EXPECT_TRUE(env->reported(TTaskFsm::GETTING_MAIL));
    EXPECT_TRUE(env->reported(TTaskFsm::CONNECTED));
    {
        std::lock_guard<std::mutex> guard(gMutex);
        EXPECT_EQ(std::vector<std::string>{"item-1"}, gExecuted);
        ASSERT_EQ(1u, env->delivered.size());
        EXPECT_NE(std::string::npos, env->delivered[0].find("hi"));
    }
    EXPECT_TRUE(TPendingAction::findByGroup(kUser, 0).empty());

    // Taken by the receiver, so the service forgets it.
    EXPECT_TRUE(waitUntil([&] { return !deletions().empty(); }, std::chrono::seconds(60)));

    // A lost connection restarts the client; the machine comes back by itself.
    const auto hellos = [&] {
        size_t n = 0;
        for (const auto& entry : standin->received())
            for (const auto& type : entry["types"])
                n += type == "Versioning";
        return n;
    };
    const size_t hellosBefore = hellos();
    machine->postEvent(std::unique_ptr<TTaskFsm::TaskEvent>(
        new TTaskFsm::TaskEvent(TTaskFsm::EVENT_NETWORK_DISCONNECT)));
    // A new hello is awaited first, because the machine may still count as connected right after
    // the event is posted and the next check would then pass on the old connection.
    EXPECT_TRUE(waitUntil([&] { return hellos() > hellosBefore; }, std::chrono::seconds(60)));
    EXPECT_TRUE(waitUntil([&] { return machine->isConnected(); }, std::chrono::seconds(60)));
}

// The service keeps what the registration carries and checks every later
// digest against it: a new account's first signed request is accepted.
TEST_F(ConnectWithServiceTest, ANewAccountRegistersWithItsPasswordAndSignsItsNextRequest)
{
    // This account does not use addAccount(), which would mark it as registered; here the machine
    // has to do the registration itself.
    userId = "User0004";
    TAccountMgr& accounts = TRuntimeRoot::instance().getAccountMgr();
    TAccountXML record;
    record.pwd = "pw-new";
    record.email.pri = "neo@x.org";
    std::string freeBusy;
    ASSERT_TRUE(accounts.addUser(userId, record, freeBusy));
    accounts.getUser(userId)->setProfile(TProfileXML());
    TTaskFsm* machine = TRuntimeRoot::instance().getTaskFsm(userId);
    ASSERT_NE(nullptr, machine);
    // Judges the first login the service received: without one the answer is false, and with one
    // it depends on whether the digest matched.
    const auto loginsSigned = [&] {
        for (const auto& entry : standin->received())
            for (const auto& type : entry["types"])
                if (type == "Login")
                    return entry["digest"] == "ok";
        return false;
    };
    ASSERT_TRUE(waitUntil(loginsSigned, std::chrono::seconds(60)));
    bool stored = false;
    for (const auto& account : standin->accounts())
        stored = stored || (account["email"] == "neo@x.org" && account["pwd"] == "pw-new");
    EXPECT_TRUE(stored) << standin->accounts().dump();
    EXPECT_TRUE(waitUntil([&] { return accounts.getUser(userId)->isEmailValidated(); }));
}

TEST_F(ConnectWithServiceTest, OfflineMessagesStayAtTheServiceUntilTheReceiverTakesThem)
{
    seedOffline({"m1", "m2"});
    // Set before the account exists, so that not even the first delivery is taken.
    env->refuse({"m1", "m2"});
    TTaskFsm::setAllowedToConnect(true);
    TTaskFsm* machine = addAccount("User0002", "ann2@x.org");
    ASSERT_NE(nullptr, machine);
    // Looks from position "from" on for a delivery of exactly these ids in this order and returns
    // the position after it, or 0 for none. With two deliveries of m1 and m2, starting at 0 gives
    // 1 and starting at 1 gives 2.
    const auto deliveredAfter = [&](size_t from, const std::vector<std::string>& ids) {
        const auto all = env->deliveriesSoFar();
        for (size_t i = from; i < all.size(); ++i)
            if (all[i] == ids)
                return i + 1;
        return size_t(0);
    };

    // Nobody takes them: the hello and the polls after it bring both again.
    size_t seen = 0;
    ASSERT_TRUE(waitUntil([&] { return (seen = deliveredAfter(0, {"m1", "m2"})) > 0; }, std::chrono::seconds(60)));
    ASSERT_TRUE(waitUntil([&] { return (seen = deliveredAfter(seen, {"m1", "m2"})) > 0; }, std::chrono::seconds(60)));
    EXPECT_TRUE(deletions().empty());

    // A receiver that takes one: only that one goes.
    env->refuse({"m2"});
    // A delivery of m2 alone shows that the service has already dropped m1, so the deletion
    // request needs no further wait.
    ASSERT_TRUE(waitUntil([&] { return deliveredAfter(seen, {"m2"}) > 0; }, std::chrono::seconds(60)));
    const std::vector<std::string> deleted = deletions();
    ASSERT_FALSE(deleted.empty());
    for (const std::string& body : deleted) {
        EXPECT_NE(std::string::npos, body.find("ID=\"m1\"")) << body;
        EXPECT_EQ(std::string::npos, body.find("m2")) << body;
    }
}

TEST_F(ConnectWithServiceTest, AnAccountStopsWhileItsMachineIsReportingAState)
{
    TTaskFsm::setAllowedToConnect(false);
    TTaskFsm* machine = addAccount("User0003", "ann3@x.org");
    ASSERT_NE(nullptr, machine);
    // Set while connecting is not allowed, so that the reports made on the way to the connection
    // are caught.
    env->holdUntilStopped = machine;
    TTaskFsm::setAllowedToConnect(true);
    ASSERT_TRUE(waitUntil([&] { return env->held.load(); }, std::chrono::seconds(60)));

    std::atomic<bool> stopped{false};
    // The stop runs on its own thread, so a stop that never returns makes the test fail and not
    // hang.
    std::thread stopper([&] {
        TRuntimeRoot::instance().getUserContext(userId)->stop();
        stopped = true;
    });
    const bool ended = waitUntil([&] { return stopped.load(); }, std::chrono::seconds(60));
    EXPECT_TRUE(ended) << "the stop waits for a thread that waits for the stop";
    if (ended) {
        stopper.join();
    } else {
        // Joining would block here, and destroying a thread that is still joinable ends the
        // process. The id is cleared so that TearDown does not try the same stop again.
        stopper.detach();
        userId.clear();
    }
    env->holdUntilStopped = nullptr;
}
