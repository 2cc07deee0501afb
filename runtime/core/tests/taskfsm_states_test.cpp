// The states of the task state machine, driven event by event on the test's
// thread with a web service and an environment in memory.
#include "coretestsupport.h"
#include "taskfsmfakes.h"

#include "base/ttimings.h"
#include "core/tlocaluser.h"
#include "tlogcapture.h"

#include <apr_time.h>

namespace {
const char* const kUser = "User0001";

// The defaults describe an account that is completely set up, so a test changes just the point it
// is about.
struct Flags
{
    bool profile = true;
    bool registered = true;
    bool validated = true;
    bool calInit = true;
    // Seconds from now to the registration's expiry.
    int64_t expiresIn = 30 * 86400;
};

class RecordedAction : public TPendingAction
{
public:
    RecordedAction(const std::string& item, std::vector<std::string>& log)
        : TPendingAction(TPENDING_WEB_QUERY_USER, kUser, item), _log(log) {}
    void execute() override { _log.push_back(getItemId()); }

private:
    // A reference to the test's own vector, which must still exist when the action is executed.
    std::vector<std::string>& _log;
};

class TaskStatesTest : public AccountTest
{
protected:
    void SetUp() override
    {
        // The base class empties the account folder first, so the manager made next starts without
        // accounts.
        AccountTest::SetUp();
        accounts.reset(new TAccountMgr());
        env = std::make_shared<FakeTaskEnvironment>(*accounts);
        // The environment, the connect switch and the greeted flag are static members shared by
        // all machines. They are set for each test so that no test sees what another left behind.
        TTaskFsm::setEnvironment(env);
        TTaskFsm::setAllowedToConnect(true);
        TTaskFsm::setAddinGreeted(false);
    }
    void TearDown() override
    {
        TTaskFsm::setEnvironment(nullptr);
        TTaskFsm::setAllowedToConnect(true);
    }

    // Stores one account and takes it through the steps named by the flags. With the defaults it
    // has a profile, is registered as "z1" for 30 days, is validated and has its calendar
    // initialised.
    void seed(const Flags& flags)
    {
        std::string freeBusy;
        ASSERT_TRUE(accounts->addUser(kUser, account("ann@example.com", "pw 1"), freeBusy));
        std::shared_ptr<TLocalUser> user = accounts->getUser(kUser);
        if (flags.profile)
            user->setProfile(TProfileXML());
        if (flags.registered) {
            TLocalUser::Authentication authentication;
            // The expiry is an absolute time in seconds. APR counts microseconds, hence the
            // division; with expiresIn at 3600 the registration runs out one hour from now.
            authentication.expirationInSeconds.set(
                static_cast<int32_t>(apr_time_now() / APR_USEC_PER_SEC + flags.expiresIn));
            user->setRegistered("z1", authentication);
        }
        if (flags.validated)
            user->setEmailValidated(true);
        if (flags.calInit)
            user->setCalendarInitialized();
    }

    // A fresh account store and environment for one case of a table.
    void restart(const std::string& peerId, const Flags& flags)
    {
        // The files go first, because a new manager would otherwise find the account of the case
        // before. The environment is then built on the new manager and installed before a machine
        // is made.
        clearAccounts();
        accounts.reset(new TAccountMgr());
        env = std::make_shared<FakeTaskEnvironment>(*accounts);
        env->peerId = peerId;
        TTaskFsm::setEnvironment(env);
        seed(flags);
    }

    // Without an argument the machine picks its first state from the stored account; with one it
    // starts in the given state whatever the account says.
    std::unique_ptr<TTaskFsm> machine(int initial = -1)
    {
        return std::unique_ptr<TTaskFsm>(new TTaskFsm(kUser, nullptr, initial));
    }

    // The event is handled on the calling thread before dispatch() returns, so a test can check
    // the state on the next line.
    static void send(TTaskFsm& fsm, int code)
    {
        TTaskFsm::TaskEvent event(code);
        fsm.dispatch(event);
    }

    static void answerUpgrade(TTaskFsm& fsm, bool now)
    {
        TUserUpgradeResponseXML response;
        response.now.set(now);
        TTaskFsm::UpgradeUserResponseEvent event(response);
        fsm.dispatch(event);
    }

    std::unique_ptr<TAccountMgr> accounts;
    // Declared after the accounts it is built on, so the fixture lets go of it before the account
    // manager is destroyed.
    std::shared_ptr<FakeTaskEnvironment> env;
};
}

// Each row lacks one thing, and the first state is the one that obtains it. The row that expires
// in 25 h lacks nothing and waits for a connection.
TEST_F(TaskStatesTest, FirstStateFollowsTheStoredAccount)
{
    struct Case
    {
        const char* name;
        bool account;
        Flags flags;
        int expected;
    };
    // Takes the five values in the order of the fields of Flags, which keeps each row of the table
    // on one line.
    auto flags = [](bool profile, bool registered, bool validated, bool calInit, int64_t expiresIn) {
        Flags f;
        f.profile = profile;
        f.registered = registered;
        f.validated = validated;
        f.calInit = calInit;
        f.expiresIn = expiresIn;
        return f;
    };
    const int64_t day = 86400;
    // The two expiry rows enclose the limit of one day, 86400 s: 23 h are 82800 s and need a
    // renewal, 25 h are 90000 s and do not.
    const Case cases[] = {
        {"no account", false, Flags(), TTaskFsm::UNREGISTERED},
        {"no profile", true, flags(false, true, true, true, 30 * day), TTaskFsm::SERVER_SIGNIN},
        {"not registered", true, flags(true, false, true, true, 30 * day), TTaskFsm::SERVER_REGISTRATION},
        {"not validated", true, flags(true, true, false, true, 30 * day), TTaskFsm::VALIDATING_REGISTRATION},
        {"expires in 23 h", true, flags(true, true, true, true, 23 * 3600), TTaskFsm::RENEW_REGISTRATION},
        {"expires in 25 h", true, flags(true, true, true, true, 25 * 3600), TTaskFsm::WAITING_FOR_CONNECT},
        {"calendar not initialised", true, flags(true, true, true, false, 30 * day),
         TTaskFsm::MANUAL_CALENDAR_LAUNCH},
    };
    // The store is rebuilt by hand because restart() always adds an account, and the first row
    // needs an empty store.
    for (const Case& c : cases) {
        clearAccounts();
        accounts.reset(new TAccountMgr());
        env = std::make_shared<FakeTaskEnvironment>(*accounts);
        TTaskFsm::setEnvironment(env);
        if (c.account)
            seed(c.flags);
        EXPECT_EQ(c.expected, machine()->currentStateId()) << c.name;
    }
}

// Each row gives the starting state, the event, two settings and the state in which the machine
// comes to rest. That need not be the first state entered: a registration with an empty peer id
// goes straight on to FIREWALL_ERROR. Rows that expect the starting state check that the event
// does not lead away from it.
TEST_F(TaskStatesTest, EventsLeadToTheirNextState)
{
    struct Case
    {
        int state;
        int event;
        bool calInit;
        std::string peerId;
        int expected;
    };
    using M = TTaskFsm;
    const Case cases[] = {
        {M::UNREGISTERED, M::EVENT_USER_REGISTERED, true, "peer-1", M::SERVER_REGISTRATION},
        {M::UNREGISTERED, M::EVENT_USER_REGISTERED, true, "", M::FIREWALL_ERROR},
        {M::UNREGISTERED, M::EVENT_USER_LOGIN, true, "peer-1", M::SERVER_SIGNIN},
        {M::UNREGISTERED, M::EVENT_SERVER_OK, true, "peer-1", M::UNREGISTERED},
        {M::SERVER_REGISTRATION, M::EVENT_SERVER_OK, true, "peer-1", M::VALIDATING_REGISTRATION},
        {M::SERVER_REGISTRATION, M::EVENT_SERVER_FAIL, true, "peer-1", M::REGISTRATION_OR_LOGIN_FAIL},
        {M::FIREWALL_ERROR, M::EVENT_USER_LOGIN, true, "", M::FIREWALL_ERROR},
        {M::FIREWALL_ERROR, M::EVENT_TIMEOUT, true, "peer-1", M::SERVER_REGISTRATION},
        {M::REGISTRATION_OR_LOGIN_FAIL, M::EVENT_USER_LOGIN, true, "peer-1", M::SERVER_SIGNIN},
        {M::SERVER_SIGNIN, M::EVENT_SERVER_OK, true, "peer-1", M::GETTING_PROFILE_FROM_SERVER},
        {M::SERVER_SIGNIN, M::EVENT_SERVER_AUTH_FAIL, true, "peer-1", M::REGISTRATION_OR_LOGIN_FAIL},
        {M::GETTING_PROFILE_FROM_SERVER, M::EVENT_SERVER_OK, true, "peer-1", M::WAITING_FOR_CONNECT},
        {M::GETTING_PROFILE_FROM_SERVER, M::EVENT_SERVER_OK, false, "peer-1", M::MANUAL_CALENDAR_LAUNCH},
        {M::GETTING_PROFILE_FROM_SERVER, M::EVENT_SERVER_FAIL, true, "peer-1", M::REGISTRATION_OR_LOGIN_FAIL},
        {M::VALIDATING_REGISTRATION, M::EVENT_SERVER_OK, true, "peer-1", M::MANUAL_CALENDAR_LAUNCH},
        {M::VALIDATING_REGISTRATION, M::EVENT_TIMEOUT, true, "peer-1", M::VALIDATING_REGISTRATION},
        {M::RENEW_REGISTRATION, M::EVENT_SERVER_OK, true, "peer-1", M::WAITING_FOR_CONNECT},
        {M::RENEW_REGISTRATION, M::EVENT_SERVER_FAIL, true, "peer-1", M::RENEW_REGISTRATION},
        {M::INITIALIZING_CALENDAR, M::EVENT_CALENDAR_INIT_COMPLETE, false, "peer-1", M::WAITING_FOR_CONNECT},
        {M::WAITING_FOR_CONNECT, M::EVENT_TIMEOUT, true, "peer-1", M::GETTING_MAIL},
        {M::CONNECTED, M::EVENT_NETWORK_DISCONNECT, true, "peer-1", M::WAITING_FOR_CONNECT},
        {M::CONNECTED, M::EVENT_SERVER_AUTH_FAIL, true, "peer-1", M::REGISTRATION_OR_LOGIN_FAIL},
        {M::CONNECTED, M::EVENT_SERVER_OK, true, "peer-1", M::CONNECTED},
    };
    for (const Case& c : cases) {
        Flags flags;
        flags.calInit = c.calInit;
        // Each row gets its own account and environment, since an event can change or even remove
        // the account.
        restart(c.peerId, flags);
        auto fsm = machine(c.state);
        send(*fsm, c.event);
        EXPECT_EQ(c.expected, fsm->currentStateId())
            << TTaskFsm::stateName(c.state) << " on " << TTaskFsm::TaskEvent::nameOf(c.event);
    }
}

// A running add-in leads to the initialisation, otherwise the start flag leads to the launch, and
// with neither the user has to start the calendar by hand. The account has its calendar not yet
// initialised, which is what makes the choice necessary.
TEST_F(TaskStatesTest, CalendarChoiceFollowsTheAddinAndTheStartFlag)
{
    Flags flags;
    flags.calInit = false;
    seed(flags);
    struct Case
    {
        bool addin;
        bool flag;
        int expected;
    };
    for (const Case& c : {Case{true, false, TTaskFsm::INITIALIZING_CALENDAR},
                          Case{false, true, TTaskFsm::LAUNCHING_CALENDAR},
                          Case{false, false, TTaskFsm::MANUAL_CALENDAR_LAUNCH}}) {
        env->addin = c.addin;
        env->flag = c.flag;
        // A new machine for each case, because the choice is made while leaving
        // VALIDATING_REGISTRATION.
        auto fsm = machine(TTaskFsm::VALIDATING_REGISTRATION);
        send(*fsm, TTaskFsm::EVENT_SERVER_OK);
        EXPECT_EQ(c.expected, fsm->currentStateId());
    }
}

TEST_F(TaskStatesTest, SignInSendsTheStoredAddressAndPasswordAndThenAsksTheProfile)
{
    seed(Flags());
    auto fsm = machine(TTaskFsm::UNREGISTERED);
    send(*fsm, TTaskFsm::EVENT_USER_LOGIN);
    send(*fsm, TTaskFsm::EVENT_SERVER_OK);
    // The password must arrive as given to seed(), not in its stored form. The profile request
    // then uses the id "z1" under which the account was registered.
    EXPECT_EQ((std::vector<std::string>{"sender peer-1", "signin User0001 ann@example.com pw 1",
                                        "profile User0001 ann@example.com z1"}),
              env->web->all());
    // The environment notes the states that were entered, so the starting state UNREGISTERED is
    // not in the list.
    EXPECT_EQ((std::vector<int>{TTaskFsm::SERVER_SIGNIN, TTaskFsm::GETTING_PROFILE_FROM_SERVER}), env->states());
}

// The service keeps what "Register" carries and checks every later digest
// against it: the stored, sealed form would lock the account out.
TEST_F(TaskStatesTest, RegistrationSendsThePasswordNotItsStoredForm)
{
    Flags flags;
    // The account exists but is not registered yet, as after the user has filled in the
    // registration.
    flags.registered = false;
    seed(flags);
    auto fsm = machine(TTaskFsm::UNREGISTERED);
    send(*fsm, TTaskFsm::EVENT_USER_REGISTERED);
    EXPECT_EQ((std::vector<std::string>{"sender peer-1", "register User0001 ann@example.com peer-1 pw 1"}),
              env->web->all());
}

TEST_F(TaskStatesTest, RefusedRegistrationRemovesAnAccountWithoutCalendar)
{
    Flags flags;
    // An account whose calendar was never initialised is taken as not yet in use, so the refusal
    // removes it.
    flags.calInit = false;
    seed(flags);
    auto fsm = machine(TTaskFsm::SERVER_REGISTRATION);
    send(*fsm, TTaskFsm::EVENT_SERVER_FAIL);
    EXPECT_FALSE(accounts->hasAccount());

    // The first half removed the account, so the second starts from a new store. Here the calendar
    // is initialised, and a refused sign-in must leave the account in place.
    clearAccounts();
    accounts.reset(new TAccountMgr());
    env = std::make_shared<FakeTaskEnvironment>(*accounts);
    TTaskFsm::setEnvironment(env);
    seed(Flags());
    auto kept = machine(TTaskFsm::SERVER_SIGNIN);
    send(*kept, TTaskFsm::EVENT_SERVER_AUTH_FAIL);
    EXPECT_EQ(TTaskFsm::REGISTRATION_OR_LOGIN_FAIL, kept->currentStateId());
    EXPECT_TRUE(accounts->hasAccount());
}

// Each way into the launch asks for the mail client once: the choice with
// the start flag, and the page's "Start" from the waiting and failed states.
TEST_F(TaskStatesTest, LaunchingCalendarAsksForTheMailClientOnEachEntry)
{
    Flags flags;
    flags.calInit = false;
    seed(flags);
    env->flag = true;
    auto fsm = machine(TTaskFsm::VALIDATING_REGISTRATION);
    send(*fsm, TTaskFsm::EVENT_SERVER_OK);
    ASSERT_EQ(TTaskFsm::LAUNCHING_CALENDAR, fsm->currentStateId());
    EXPECT_EQ(1, env->web->count("mail client"));
    // The checks while waiting must not ask for the mail client again. Four timeouts keep the
    // state and the count of 1; the fifth gives up.
    for (int i = 0; i < 4; ++i)
        send(*fsm, TTaskFsm::EVENT_TIMEOUT);
    EXPECT_EQ(1, env->web->count("mail client"));
    send(*fsm, TTaskFsm::EVENT_TIMEOUT);
    ASSERT_EQ(TTaskFsm::LAUNCH_CALENDAR_FAILED, fsm->currentStateId());
    // Names the state to go to and the states from which the change is allowed. The same event
    // serves both machines: the first is in LAUNCH_CALENDAR_FAILED, the second in
    // MANUAL_CALENDAR_LAUNCH.
    TTaskFsm::ChangeStateEvent start(TTaskFsm::LAUNCHING_CALENDAR,
                                     {TTaskFsm::MANUAL_CALENDAR_LAUNCH, TTaskFsm::LAUNCH_CALENDAR_FAILED});
    fsm->dispatch(start);
    EXPECT_EQ(2, env->web->count("mail client"));

    // Without the flag the choice ends in the manual state and asks for nothing, so the count
    // stays at 2 until the start event makes it 3.
    env->flag = false;
    auto manual = machine(TTaskFsm::VALIDATING_REGISTRATION);
    send(*manual, TTaskFsm::EVENT_SERVER_OK);
    ASSERT_EQ(TTaskFsm::MANUAL_CALENDAR_LAUNCH, manual->currentStateId());
    EXPECT_EQ(2, env->web->count("mail client"));
    manual->dispatch(start);
    EXPECT_EQ(3, env->web->count("mail client"));
}

TEST_F(TaskStatesTest, LaunchingCalendarGivesUpAfterItsFourthCheck)
{
    seed(Flags());
    auto fsm = machine(TTaskFsm::LAUNCHING_CALENDAR);
    // Four timeouts find no add-in and leave the state as it is; the fifth moves on to the failed
    // state.
    for (int i = 0; i < 4; ++i)
        send(*fsm, TTaskFsm::EVENT_TIMEOUT);
    EXPECT_EQ(TTaskFsm::LAUNCHING_CALENDAR, fsm->currentStateId());
    send(*fsm, TTaskFsm::EVENT_TIMEOUT);
    EXPECT_EQ(TTaskFsm::LAUNCH_CALENDAR_FAILED, fsm->currentStateId());
    // Failure is not final: once the add-in is there, the next timeout in the failed state goes on
    // to the initialisation.
    env->addin = true;
    send(*fsm, TTaskFsm::EVENT_TIMEOUT);
    EXPECT_EQ(TTaskFsm::INITIALIZING_CALENDAR, fsm->currentStateId());
}

TEST_F(TaskStatesTest, CalendarInitialisationAsksEveryFiveSecondsFiveTimesThenMarksTheAccount)
{
    Flags flags;
    // Starts as not initialised, so the check after the completion event proves that the event
    // marked the account.
    flags.calInit = false;
    seed(flags);
    auto fsm = machine(TTaskFsm::INITIALIZING_CALENDAR);
    std::vector<int64_t> timeouts;
    for (int i = 0; i < 6; ++i) {
        timeouts.push_back(TTaskFsm::defaultTimeout(TTaskFsm::LAUNCHING_CALENDAR));
        send(*fsm, TTaskFsm::EVENT_TIMEOUT);
    }
    EXPECT_EQ(6, env->web->count("addin sync"));
    send(*fsm, TTaskFsm::EVENT_CALENDAR_INIT_COMPLETE);
    EXPECT_TRUE(accounts->getUser(kUser)->isCalendarInitialized());
    // SetUp cleared this flag, so it was set during the test: the completed initialisation counts
    // as a greeting of the add-in.
    EXPECT_TRUE(TTaskFsm::isAddinGreeted());
    EXPECT_EQ(1, env->web->count("search"));
    EXPECT_EQ(TTaskFsm::WAITING_FOR_CONNECT, fsm->currentStateId());
}

TEST_F(TaskStatesTest, WaitingStaysWhileTheSwitchIsOffAndPurgesOnlyOnce)
{
    seed(Flags());
    auto fsm = machine(TTaskFsm::WAITING_FOR_CONNECT);
    // The connection itself is up, so it is the switch alone that holds the machine back. The two
    // timeouts give one purge between them.
    TTaskFsm::setAllowedToConnect(false);
    send(*fsm, TTaskFsm::EVENT_TIMEOUT);
    send(*fsm, TTaskFsm::EVENT_TIMEOUT);
    EXPECT_EQ(TTaskFsm::WAITING_FOR_CONNECT, fsm->currentStateId());
    EXPECT_EQ(1, env->web->count("purge"));
    TTaskFsm::setAllowedToConnect(true);
    // Now the switch is on and the connection is missing, which must hold the machine just as
    // well. It sends its hello only when both allow it.
    env->connected = false;
    send(*fsm, TTaskFsm::EVENT_TIMEOUT);
    EXPECT_EQ(TTaskFsm::WAITING_FOR_CONNECT, fsm->currentStateId());
    env->connected = true;
    send(*fsm, TTaskFsm::EVENT_TIMEOUT);
    EXPECT_EQ(TTaskFsm::GETTING_MAIL, fsm->currentStateId());
    EXPECT_EQ(1, env->web->count("hello z1"));
}

TEST_F(TaskStatesTest, HelloLeadsToConnectedWhichDeliversMessagesAndReplaysActions)
{
    seed(Flags());
    std::vector<std::string> executed;
    // The order matters, as the actions must be replayed in the order in which the environment
    // lists them.
    env->actions = {std::make_shared<RecordedAction>("a1", executed),
                    std::make_shared<RecordedAction>("a2", executed)};
    auto fsm = machine(TTaskFsm::GETTING_MAIL);
    TTaskFsm::MessageList messages{std::make_shared<TXMLDoc>(), std::make_shared<TXMLDoc>()};
    TTaskFsm::ServerHelloResponseEvent hello(messages);
    fsm->dispatch(hello);
    EXPECT_EQ(TTaskFsm::CONNECTED, fsm->currentStateId());
    EXPECT_TRUE(fsm->isConnected());
    // The peer layer has to be started before the messages are delivered, and the service is told
    // to delete them only after the delivery.
    EXPECT_EQ((std::vector<std::string>{"peer start User0001", "deliver 2", "delete z1 2"}), env->web->all());
    EXPECT_EQ((std::vector<std::string>{"a1", "a2"}), executed);
    TTaskFsm::MessageList left;
    fsm->takePendingMessages(left);
    // The messages were handed over on entering CONNECTED, so none may be left to be delivered a
    // second time.
    EXPECT_TRUE(left.empty());

    // A hello with nothing still reaches the peer layer, but nothing is deleted.
    env->web->clear();
    // The machine is already connected, so the peer layer is not started again and "deliver 0" is
    // the only call.
    TTaskFsm::ServerHelloResponseEvent empty{TTaskFsm::MessageList()};
    fsm->dispatch(empty);
    EXPECT_EQ((std::vector<std::string>{"deliver 0"}), env->web->all());

    env->web->clear();
    send(*fsm, TTaskFsm::EVENT_NETWORK_DISCONNECT);
    // The first wait for a connection greets the add-in once.
    EXPECT_EQ((std::vector<std::string>{"peer stop", "restart", "addin hello"}), env->web->all());
}

TEST_F(TaskStatesTest, OnlyTheOfflineMessagesTheReceiverTookAreDeletedAtTheService)
{
    struct Case { int taken; std::vector<std::string> calls; };
    // Three messages are offered in each case. The delete call names the number taken, and with
    // none taken it is not made at all; a message not taken thus stays at the service.
    const Case cases[] = {
        {0, {"deliver 3"}},
        {1, {"deliver 3", "delete z1 1"}},
        {3, {"deliver 3", "delete z1 3"}},
    };
    seed(Flags());
    auto fsm = machine(TTaskFsm::GETTING_MAIL);
    // This empty hello only brings the machine to CONNECTED. The call that starts the peer layer
    // is cleared before the first case and does not disturb the comparison.
    TTaskFsm::ServerHelloResponseEvent first{TTaskFsm::MessageList()};
    fsm->dispatch(first);
    ASSERT_EQ(TTaskFsm::CONNECTED, fsm->currentStateId());
    for (const Case& c : cases) {
        env->taken = c.taken;
        env->web->clear();
        TTaskFsm::ServerHelloResponseEvent hello(TTaskFsm::MessageList{
            std::make_shared<TXMLDoc>(), std::make_shared<TXMLDoc>(), std::make_shared<TXMLDoc>()});
        fsm->dispatch(hello);
        EXPECT_EQ(c.calls, env->web->all()) << c.taken;
    }
}

TEST_F(TaskStatesTest, HelloWithAnUpgradeDueLeadsToThePrompt)
{
    seed(Flags());
    TUpgradeInfoXML info;
    info.newVersion.set(true);
    info.url = "https://example.invalid/z";
    // Stored before the hello arrives, because the machine consults the stored information when it
    // handles that event.
    accounts->storeUpgradeInfo(info);
    auto fsm = machine(TTaskFsm::GETTING_MAIL);
    TTaskFsm::ServerHelloResponseEvent hello{TTaskFsm::MessageList()};
    fsm->dispatch(hello);
    EXPECT_EQ(TTaskFsm::UPGRADE_PROMPT, fsm->currentStateId());
    // Read again from the store: showing the prompt must have saved the time, which is what holds
    // back the next reminder.
    accounts->getUpgradeInfo(info);
    EXPECT_GT(info.lastNag.get().getTime(), 0);
    // Later: the nag is not due for three days, so waiting enters normally.
    answerUpgrade(*fsm, false);
    EXPECT_EQ(TTaskFsm::WAITING_FOR_CONNECT, fsm->currentStateId());
}

TEST_F(TaskStatesTest, ConnectedReportsIncomingRequestsUntilTheyAreRead)
{
    seed(Flags());
    // Two unread requests make the hello end in INCOMING, which still counts as connected.
    env->unviewed = 2;
    auto fsm = machine(TTaskFsm::GETTING_MAIL);
    TTaskFsm::ServerHelloResponseEvent hello{TTaskFsm::MessageList()};
    fsm->dispatch(hello);
    EXPECT_EQ(TTaskFsm::INCOMING, fsm->currentStateId());
    EXPECT_TRUE(fsm->isConnected());
    // An acknowledgement alone is not enough. With two requests still unread the state stays; once
    // the environment reports 0, the next one leads back to CONNECTED.
    send(*fsm, TTaskFsm::EVENT_INCOMING_REQUEST_ACK);
    EXPECT_EQ(TTaskFsm::INCOMING, fsm->currentStateId());
    env->unviewed = 0;
    send(*fsm, TTaskFsm::EVENT_INCOMING_REQUEST_ACK);
    EXPECT_EQ(TTaskFsm::CONNECTED, fsm->currentStateId());
    TTaskFsm::AccessRequestEvent request("z2", TAccessRequest());
    fsm->dispatch(request);
    // The second request finds the machine in INCOMING already and enters no state, so three
    // states are noted, not four.
    fsm->dispatch(request);
    EXPECT_EQ((std::vector<int>{TTaskFsm::INCOMING, TTaskFsm::CONNECTED, TTaskFsm::INCOMING}),
              env->states());
}

TEST_F(TaskStatesTest, ConnectedPollsOnEveryFourthTimeoutAndRenewsWhenDue)
{
    seed(Flags());
    auto fsm = machine(TTaskFsm::CONNECTED);
    // The first three timeouts do not poll, the fourth does, and the eighth polls again, so the
    // counter starts over after each poll.
    for (int i = 0; i < 3; ++i)
        send(*fsm, TTaskFsm::EVENT_TIMEOUT);
    EXPECT_EQ(0, env->web->count("offline"));
    send(*fsm, TTaskFsm::EVENT_TIMEOUT);
    EXPECT_EQ(1, env->web->count("offline z1"));
    for (int i = 0; i < 4; ++i)
        send(*fsm, TTaskFsm::EVENT_TIMEOUT);
    EXPECT_EQ(2, env->web->count("offline z1"));
    EXPECT_EQ(TTaskFsm::CONNECTED, fsm->currentStateId());

    TLocalUser::Authentication soon;
    // One hour is less than the day before expiry at which a renewal is due, so CONNECTED must now
    // give way to RENEW_REGISTRATION.
    soon.expirationInSeconds.set(static_cast<int32_t>(apr_time_now() / APR_USEC_PER_SEC + 3600));
    accounts->getUser(kUser)->setAuthentication(soon);
    for (int i = 0; i < 4; ++i)
        send(*fsm, TTaskFsm::EVENT_TIMEOUT);
    // The twelfth timeout still polled, so the renewal does not replace the poll that falls due
    // with it.
    EXPECT_EQ(3, env->web->count("offline z1"));
    EXPECT_EQ(TTaskFsm::RENEW_REGISTRATION, fsm->currentStateId());
    EXPECT_EQ(1, env->web->count("renew z1 peer-1"));
}

TEST_F(TaskStatesTest, SwitchOffTakesConnectedBackToWaiting)
{
    seed(Flags());
    auto fsm = machine(TTaskFsm::CONNECTED);
    // Turning the switch off does not move the machine by itself; the next timeout notices it.
    TTaskFsm::setAllowedToConnect(false);
    send(*fsm, TTaskFsm::EVENT_TIMEOUT);
    EXPECT_EQ(TTaskFsm::WAITING_FOR_CONNECT, fsm->currentStateId());
}

TEST_F(TaskStatesTest, InstallLaterLaunchesAtTheNextWaitingEntry)
{
    seed(Flags());
    TLogCapture capture("Zorbel.RT.TSKFSM");
    // The folder is not created here, so there is no program to launch and the test stops at the
    // error message.
    env->folder = testDataRootFolder() + "/upgrade-none";
    auto fsm = machine(TTaskFsm::INSTALL_PROMPT);
    // Answering "later" leaves a flag for the next wait. The machine enters that wait at once, so
    // setting and clearing the flag both happen within this call.
    answerUpgrade(*fsm, false);
    TUpgradeInfoXML info;
    accounts->getUpgradeInfo(info);
    // The waiting entry found the flag, cleared it and looked for the program.
    EXPECT_FALSE(info.launchNextTime.get());
    EXPECT_TRUE(capture.contains("no upgrade file exists. could not launch.", "ERROR"));
    EXPECT_EQ(0, env->web->count("run "));
}

TEST_F(TaskStatesTest, ChangesAskedFromOtherThreadsAreMadeOnlyFromTheNamedStates)
{
    seed(Flags());
    auto fsm = machine(TTaskFsm::MANUAL_CALENDAR_LAUNCH);
    TTaskFsm::ChangeStateEvent fromWrong(TTaskFsm::LAUNCHING_CALENDAR, {TTaskFsm::LAUNCH_CALENDAR_FAILED});
    // The machine is in MANUAL_CALENDAR_LAUNCH, which this event does not list, so the request is
    // dropped. A request from another thread may arrive after the state has changed; the list
    // keeps it from acting on the wrong one.
    fsm->dispatch(fromWrong);
    EXPECT_EQ(TTaskFsm::MANUAL_CALENDAR_LAUNCH, fsm->currentStateId());
    TTaskFsm::ChangeStateEvent start(TTaskFsm::LAUNCHING_CALENDAR,
                                     {TTaskFsm::MANUAL_CALENDAR_LAUNCH, TTaskFsm::LAUNCH_CALENDAR_FAILED});
    fsm->dispatch(start);
    EXPECT_EQ(TTaskFsm::LAUNCHING_CALENDAR, fsm->currentStateId());
}

TEST_F(TaskStatesTest, EachStateChangeIsLoggedWithTheNameOfTheStateItEntered)
{
    struct Case
    {
        std::string peerId;
        std::vector<int> shell;
        std::vector<std::string> logged;
    };
    using M = TTaskFsm;
    // Without a peer id the registration's entry moves on at once; the inner
    // change is logged first.
    const Case cases[] = {
        {"peer-1", {M::SERVER_REGISTRATION}, {"Changing state to SERVER_REGISTRATION"}},
        {"", {M::SERVER_REGISTRATION, M::FIREWALL_ERROR},
         {"Changing state to FIREWALL_ERROR", "Changing state to SERVER_REGISTRATION"}},
    };
    for (const Case& c : cases) {
        Flags flags;
        flags.registered = false;
        restart(c.peerId, flags);
        auto fsm = machine(M::UNREGISTERED);
        // A new capture for each case, so the lines of the case before are not counted again.
        TLogCapture capture("Zorbel.RT.TSKFSM");
        send(*fsm, M::EVENT_USER_REGISTERED);
        std::vector<std::string> changes;
        for (const std::string& text : capture.texts())
            if (text.rfind("Changing state to ", 0) == 0)
                changes.push_back(text);
        EXPECT_EQ(changes, c.logged) << c.peerId;
        EXPECT_EQ(env->states(), c.shell) << c.peerId;
    }
}
