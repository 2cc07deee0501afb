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
#include "transport/ttransporthttpclientsidetx.h"
#include "webservice/tclizorbelserver.h"
#include "webservice/truntimewebservicehost.h"
#include "webservice/ttaskwebserviceclient.h"

#include <gtest/gtest.h>

#include <apr_time.h>

#include <algorithm>
#include <mutex>

namespace {
const char* const kUser = "User0001";

std::mutex gMutex;
std::vector<std::string> gExecuted;

// A stored action of the group replayed on connection.
class ReplayedAction : public TPendingAction
{
public:
    ReplayedAction() = default;
    ReplayedAction(const std::string& item) : TPendingAction(TPENDING_WEB_QUERY_USER, kUser, item) {}
    void execute() override
    {
        std::lock_guard<std::mutex> guard(gMutex);
        gExecuted.push_back(getItemId());
        clear();
    }
};

class RecordingEnvironment : public TRuntimeTaskEnvironment
{
public:
    void notifyState(const std::string& userId, int state) override
    {
        {
            std::lock_guard<std::mutex> guard(gMutex);
            states.push_back(state);
        }
        TRuntimeTaskEnvironment::notifyState(userId, state);
    }
    bool internetConnected() override { return true; }
    void deliverOfflineMessages(const std::string&, const TTaskFsm::MessageList& messages) override
    {
        std::lock_guard<std::mutex> guard(gMutex);
        for (const auto& message : messages)
            delivered.push_back(message->toString());
    }
    bool reported(int state)
    {
        std::lock_guard<std::mutex> guard(gMutex);
        return std::find(states.begin(), states.end(), state) != states.end();
    }

    std::vector<int> states;
    std::vector<std::string> delivered;
};
}

TEST(ConnectWithServiceTest, StoredAccountConnectsGetsItsMessagesAndReplaysItsActions)
{
    ASSERT_FALSE(testDataRoot().empty());
    TDataProtection::setKeyFile(testDataRoot() + "/config/zorbel/data.key");
    const double oldScale = TTimings::scale();
    TTimings::setScale(0.01);
    TTransportHttpClientSideTx::setCaFile(TServiceStandIn::caFile());

    TServiceStandIn standin(true, {{"z1", "ann@x.org", "pw-1", "Ann", "Lee"}});
    ASSERT_TRUE(standin.running());
    nlohmann::json message;
    message["id"] = "m1";
    message["xml"] = "<Message ID=\"m1\" From=\"z2\"><Body>hi</Body></Message>";
    nlohmann::json control;
    control["offline"]["z1"] = nlohmann::json::array({message});
    standin.setControl(control);
    TCliZorbelServer::Settings settings;
    settings.secureUrl = standin.baseUrl();
    settings.plainUrl = "http://127.0.0.1:" + std::to_string(standin.port()) + "/plain";
    TCliZorbelServer client(settings);
    ASSERT_TRUE(client.Initialize());
    client.Start();

    static TIfZorbelServer::DefaultAccountFacade facade;
    TIfZorbelServerBase::installAccountFacade(&facade);
    TWebServiceHost::install(std::make_shared<TRuntimeWebServiceHost>(
        [](const std::string& userId) { return TRuntimeRoot::instance().getTaskFsm(userId); }));
    TTaskWebService::install(std::make_shared<TTaskWebServiceClient>(&client));
    auto env = std::make_shared<RecordingEnvironment>();
    TTaskFsm::setEnvironment(env);
    TPendingAction::registerFactory(TPENDING_WEB_QUERY_USER, 0,
                                    std::make_shared<TPendingAction::FactoryTemplate<ReplayedAction>>());

    TAccountMgr& accounts = TRuntimeRoot::instance().getAccountMgr();
    TAccountXML record;
    record.pwd = "pw-1";
    record.email.pri = "ann@x.org";
    std::string freeBusy;
    ASSERT_TRUE(accounts.addUser(kUser, record, freeBusy));
    std::shared_ptr<TLocalUser> user = accounts.getUser(kUser);
    user->setProfile(TProfileXML());
    TLocalUser::Authentication authentication;
    authentication.expirationInSeconds.set(static_cast<int32_t>(apr_time_now() / APR_USEC_PER_SEC + 30 * 86400));
    user->setRegistered("z1", authentication);
    user->setEmailValidated(true);
    user->setCalendarInitialized();

    // The action is stored while the machine may not connect yet.
    TTaskFsm::setAllowedToConnect(false);
    TTaskFsm* machine = TRuntimeRoot::instance().getTaskFsm(kUser);
    ASSERT_NE(nullptr, machine);
    ReplayedAction("item-1").save();
    TTaskFsm::setAllowedToConnect(true);

    // The state is current before its entry (report, replay) has run.
    const auto replayed = [&] {
        std::lock_guard<std::mutex> guard(gMutex);
        return !gExecuted.empty() && !env->delivered.empty();
    };
    for (int i = 0; i < 500 && !(machine->isConnected() && env->reported(TTaskFsm::CONNECTED) && replayed()); ++i)
        apr_sleep(10000);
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

    bool deleted = false;
    for (int i = 0; i < 300 && !deleted; ++i) {
        for (const auto& entry : standin.received())
            for (const auto& type : entry["types"])
                deleted = deleted || type == "ManageMessage.Delete";
        if (!deleted)
            apr_sleep(10000);
    }
    EXPECT_TRUE(deleted);

    // A lost connection restarts the client; the machine comes back by itself.
    const size_t hellosBefore = [&] {
        size_t n = 0;
        for (const auto& entry : standin.received())
            for (const auto& type : entry["types"])
                n += type == "Versioning";
        return n;
    }();
    machine->postEvent(std::unique_ptr<TTaskFsm::TaskEvent>(
        new TTaskFsm::TaskEvent(TTaskFsm::EVENT_NETWORK_DISCONNECT)));
    size_t hellos = hellosBefore;
    for (int i = 0; i < 500 && hellos == hellosBefore; ++i) {
        apr_sleep(10000);
        hellos = 0;
        for (const auto& entry : standin.received())
            for (const auto& type : entry["types"])
                hellos += type == "Versioning";
    }
    EXPECT_GT(hellos, hellosBefore);
    for (int i = 0; i < 500 && !machine->isConnected(); ++i)
        apr_sleep(10000);
    EXPECT_TRUE(machine->isConnected());

    TRuntimeRoot::instance().getUserContext(kUser)->stop();
    client.Stop();
    TTaskFsm::setEnvironment(nullptr);
    TTaskWebService::install(nullptr);
    TTimings::setScale(oldScale);
}
