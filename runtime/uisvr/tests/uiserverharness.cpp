/*
 * Holds the recorders that take the place of the program's seams and follow-up actions, and the
 * fixture with one account shared by its tests. An action made by the registered factory adds a
 * record when it executes and then runs the effect the test set for its type; the test collects
 * the records with take(). The recorders are single objects for the whole process, each guarded by
 * its own mutex, so SetUp empties them before each test.
 */
#include "uiserverharness.h"

#include "base/ttimings.h"
#include "core/tlocaluser.h"
#include "xml/tcontact.h"

namespace {
// Installed before any test makes a user context, which keeps a reference
// to the seams it was made with.
class SeamsEnvironment : public ::testing::Environment
{
public:
    void SetUp() override
    {
        // The seams object is a static of instance(), so the shared pointer gets a deleter that
        // does nothing; the default one would delete an object not made with new.
        static std::shared_ptr<RecordingSeams> seams(&RecordingSeams::instance(), [](RecordingSeams*) {});
        TRuntimeRoot::instance().setSeams(seams);
    }
};
::testing::Environment* const seamsEnvironment = ::testing::AddGlobalTestEnvironment(new SeamsEnvironment);
}

RecordingSeams& RecordingSeams::instance()
{
    static RecordingSeams seams;
    return seams;
}

bool RecordingSeams::peerHasLocalUser(const std::string& userId)
{
    std::lock_guard<std::mutex> guard(_mutex);
    // The empty id is ruled out first, or it would match the empty _peerUser that SetUp leaves and
    // count as known.
    return !userId.empty() && userId == _peerUser;
}

void RecordingSeams::addContactToAddin(const std::string&, const TContact& contact)
{
    std::lock_guard<std::mutex> guard(_mutex);
    _addinContacts.push_back(contact.email.pri.get());
}

void RecordingSeams::setPeerUser(const std::string& userId)
{
    std::lock_guard<std::mutex> guard(_mutex);
    _peerUser = userId;
}

std::vector<std::string> RecordingSeams::takeAddinContacts()
{
    std::lock_guard<std::mutex> guard(_mutex);
    std::vector<std::string> taken;
    // Swapping under the lock hands over and empties the list in one step: an address added
    // meanwhile comes with the next call and is not lost.
    taken.swap(_addinContacts);
    return taken;
}

RecordedActions& RecordedActions::instance()
{
    static RecordedActions actions;
    return actions;
}

void RecordedActions::add(const ActionRecord& record)
{
    std::lock_guard<std::mutex> guard(_mutex);
    _records.push_back(record);
}

std::vector<ActionRecord> RecordedActions::take()
{
    std::lock_guard<std::mutex> guard(_mutex);
    std::vector<ActionRecord> taken;
    taken.swap(_records);
    return taken;
}

void RecordedActions::onExecute(int type, std::function<void(const TPendingAction&)> effect)
{
    std::lock_guard<std::mutex> guard(_mutex);
    // One effect per type: a later call replaces the earlier one.
    _effects[type] = std::move(effect);
}

void RecordedActions::runEffect(const TPendingAction& action)
{
    std::function<void(const TPendingAction&)> effect;
    {
        // The lock covers only the copying of the effect. It runs after the release, so it may
        // call add(), take() or onExecute() itself; with the mutex still held that would lock it
        // twice.
        std::lock_guard<std::mutex> guard(_mutex);
        const auto found = _effects.find(action.getType());
        if (found != _effects.end())
            effect = found->second;
    }
    if (effect)
        effect(action);
}

void RecordedActions::clearEffects()
{
    std::lock_guard<std::mutex> guard(_mutex);
    _effects.clear();
}

void RecordingAction::execute()
{
    // Recorded before the effect runs, so an effect that calls take() finds this action too.
    RecordedActions::instance().add({getType(), getLocalUser(), getItemId()});
    RecordedActions::instance().runEffect(*this);
}

void registerRecordingActions()
{
    for (int type : {TPENDING_WEB_QUERY_USER, TPENDING_WEB_SEND_SPACES, TPENDING_WEB_CHECK_SPACE_CONFLICT,
                     TPENDING_P2P_ACCESS_NOTIF})
        TPendingAction::registerFactory(type, 0, std::make_shared<TPendingAction::FactoryTemplate<RecordingAction>>());
}

void UiUserTest::SetUpTestSuite()
{
    ASSERT_FALSE(testDataRoot().empty());
    TDataProtection::setKeyFile(testDataRoot() + "/config/data.key");
    TAccountMgr& accounts = TRuntimeRoot::instance().getAccountMgr();
    TAccountMgr::UserHandle user;
    // The account outlives the suite, so a later suite in the same program finds it and neither
    // adds nor registers it again.
    if (!accounts.findUser(userId(), user)) {
        TAccountXML account;
        account.pwd = "pw";
        account.email.pri = "cat@example.com";
        std::string fb;
        accounts.addUser(userId(), account, fb);
        ASSERT_TRUE(accounts.findUser(userId(), user));
        user->setRegistered("zcat", TLocalUser::Authentication());
    }
    ASSERT_NE(TRuntimeRoot::instance().getUserContext(userId()), nullptr);
    registerRecordingActions();
}

void UiUserTest::SetUp()
{
    _oldScale = TTimings::scale();
    TTimings::setScale(0.001);
    // Called to empty the list; the records of earlier tests are dropped.
    RecordedActions::instance().take();
    RecordedActions::instance().clearEffects();
    RecordingSeams::instance().takeAddinContacts();
    RecordingSeams::instance().setPeerUser(std::string());
}

void UiUserTest::TearDown()
{
    // Other tests of the program see only their own sessions.
    TRuntimeRoot::instance().getSessionMgr().endSessionsOf(userId());
    // An effect may refer to locals of the test that has just ended, so it must not stay for a
    // later action.
    RecordedActions::instance().clearEffects();
    TTimings::setScale(_oldScale);
}

std::string UiUserTest::signIn(UiServerHarness& server)
{
    EXPECT_EQ(server.ask("/Login", "POST", {"<Login><Pwd>pw</Pwd><Email>cat@example.com</Email></Login>"}), 200);
    return "/Session/" + server.last().getValue("/TMsg/TRes/ZorbelToken");
}
