/*
 * Checks the task state machine from outside: which state follows which event, what it reports and
 * logs, and how its deadlines are set. The fixture's factory gives the machine TestState objects
 * that write to a shared Journal, while RecordingEnvironment supplies the mode, add-in and flag
 * values and collects the reported states. A started machine handles posted events apart from the
 * test's thread, so those tests wait for a visible effect and call stop() before comparing. Others
 * call the machine directly without start() and need no waiting.
 */
#include "core/ttaskfsm.h"

#include "base/ttimings.h"
#include "tcalllog.h"
#include "tdatafolderenvironment.h"
#include "tlogcapture.h"
#include "twaituntil.h"

#include <gtest/gtest.h>

#include <apr_time.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>
#include <vector>

namespace {
class RecordingEnvironment : public TTaskFsm::Environment
{
public:
    int runtimeMode() override { return mode; }
    void notifyState(const std::string& userId, int state) override
    {
        std::lock_guard<std::mutex> guard(mutex);
        reported.push_back(state);
    }
    int probeAddin(const std::string&, const TTimestamp&) override { return addin; }
    bool startFlag() override { return flag; }
    // Returns a copy made under the mutex, so a test can compare it while notifyState may still be
    // appending.
    std::vector<int> states()
    {
        std::lock_guard<std::mutex> guard(mutex);
        return reported;
    }

    // Atomic because the test sets these values while a running machine may be asking for them.
    std::atomic<int> mode{0};
    std::atomic<int> addin{2};
    std::atomic<bool> flag{false};
    std::mutex mutex;
    std::vector<int> reported;
};

// What the test states saw, shared by all states of one machine.
struct Journal : TCallLog
{
    std::atomic<int> timeouts{0};
};

// State 5 moves to 6 on "server ok"; state 6 moves to 18 on its time-out;
// state 18 reports itself as 19 (incoming requests waiting).
class TestState : public TTaskFsm::TaskState
{
public:
    TestState(int type, TTaskFsm& machine, Journal& journal, int64_t timeout)
        : TaskState(type, machine), _journal(journal), _timeout(timeout) {}
    // The id differs from the type only for 18; changeState and the state reports go by the type.
    int getStateId() const override { return getType() == 18 ? 19 : getType(); }
    void onServerOk() override
    {
        _journal.add("ok@" + std::to_string(getType()));
        if (getType() == 5)
            machine().changeState(6);
    }
    void onTimeout() override
    {
        ++_journal.timeouts;
        _journal.add("timeout@" + std::to_string(getType()));
        if (getType() == 6)
            machine().changeState(18);
    }
    // A time-out of 0 stands for "not given" and falls back to the default of the base class.
    int64_t getTimeout() const override { return _timeout > 0 ? _timeout : TaskState::getTimeout(); }

private:
    // Belongs to the fixture, which outlives the machines that the test bodies create.
    Journal& _journal;
    int64_t _timeout;
};

class TaskFsmTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        testDataRoot();
        environment = std::make_shared<RecordingEnvironment>();
        // The environment is set on the class, not on one machine, and must be in place before a
        // machine is built, because construction may already consult it (see the start in state
        // 10). TearDown takes it out again.
        TTaskFsm::setEnvironment(environment);
    }
    void TearDown() override { TTaskFsm::setEnvironment(nullptr); }

    // timeout6 applies to state 6 alone, and timeout to the other states, or to 6 as well when
    // timeout6 is 0. With machine(6, 30000, 60000000), state 6 expires after 30 ms and state 18
    // after 60 s. The factory captures the fixture, so the machine must not outlive it.
    std::unique_ptr<TTaskFsm> machine(int initial, int64_t timeout6 = 0, int64_t timeout = 0)
    {
        return std::unique_ptr<TTaskFsm>(new TTaskFsm(
            "u1",
            [this, timeout6, timeout](TTaskFsm& fsm, int type) {
                return std::unique_ptr<TTaskFsm::TaskState>(
                    new TestState(type, fsm, journal, type == 6 && timeout6 ? timeout6 : timeout));
            },
            initial));
    }

    std::shared_ptr<RecordingEnvironment> environment;
    Journal journal;
};
}

TEST_F(TaskFsmTest, EventsAreHandledInTheirStateAndLoggedWithBothStateNames)
{
    TLogCapture capture("Zorbel.RT.TSKFSM");
    auto fsm = machine(5);
    fsm->start();
    EXPECT_EQ(std::vector<int>{5}, environment->states());
    fsm->postEvent(new TTaskFsm::TaskEvent(TTaskFsm::EVENT_SERVER_OK));
    // The journal entry would be too early a sign, as the handler writes it before it changes
    // state. The closing log line names the new state and so comes after the change.
    ASSERT_TRUE(waitUntil([&] { return capture.contains("done handling EVENT_SERVER_OK"); }));
    fsm->stop();
    EXPECT_EQ(std::vector<std::string>{"ok@5"}, journal.all());
    EXPECT_TRUE(capture.contains("handling EVENT_SERVER_OK in state GETTING_PROFILE_FROM_SERVER", "INFO"));
    EXPECT_TRUE(capture.contains("done handling EVENT_SERVER_OK. State is now VALIDATING_REGISTRATION", "INFO"));
    EXPECT_TRUE(capture.contains("Changing state to VALIDATING_REGISTRATION"));
    EXPECT_EQ((std::vector<int>{5, 6}), environment->states());
}

TEST_F(TaskFsmTest, TimeOutChangesStateAndRearmsFromTheMomentItWasSeen)
{
    auto fsm = machine(6, 30000, 60000000);
    fsm->start();
    ASSERT_TRUE(waitUntil([&] { return fsm->isConnected(); }));
    fsm->stop();
    EXPECT_EQ(1, journal.timeouts.load());
    // The new state's time-out counts from the handling, not from the old deadline.
    const int64_t left = fsm->getDeadline() - apr_time_now();
    // Deadlines are in microseconds. State 18 was armed with 60 s on entry, so slightly less is
    // left here; the lower bound allows 10 s for a slow run.
    EXPECT_GT(left, 50000000);
    EXPECT_LE(left, 60000000);
    // The report carries the type 18, although this state gives 19 as its id.
    EXPECT_EQ((std::vector<int>{6, 18}), environment->states());
}

TEST_F(TaskFsmTest, PostedTimeOutLeavesTheDeadlineAlone)
{
    auto fsm = machine(3, 0, 40000000);
    // Read before start(), so the final comparison covers both the start and the posted event. The
    // state's own 40 s cannot run out during the test, which leaves the posted event as the source
    // of the one time-out counted.
    const int64_t deadline = fsm->getDeadline();
    fsm->start();
    fsm->postEvent(new TTaskFsm::TaskEvent(TTaskFsm::EVENT_TIMEOUT));
    ASSERT_TRUE(waitUntil([&] { return journal.timeouts.load() == 1; }));
    fsm->stop();
    EXPECT_EQ(deadline, fsm->getDeadline());
}

TEST_F(TaskFsmTest, WaitIsTheRemainingTimeUntilTheDeadline)
{
    auto fsm = machine(0);
    // The machine is not started; its deadline dates from construction. State 0 has 20 minutes, so
    // just under that remains.
    const int64_t wait = fsm->checkTimeout();
    EXPECT_GT(wait, TTimings::scaled(19 * 60 * 1000000LL));
    EXPECT_LE(wait, TTimings::scaled(20 * 60 * 1000000LL));
    EXPECT_EQ(0, journal.timeouts.load());
}

TEST_F(TaskFsmTest, ServerHelloInAStateThatKeepsNothingDropsTheMessages)
{
    auto fsm = machine(4);
    auto record = std::make_shared<TXMLDoc>("Message");
    std::weak_ptr<TXMLDoc> watch = record;
    TTaskFsm::MessageList list{record};
    // From here the list holds the only reference, and it is moved into the event. The weak
    // pointer can therefore expire only once the machine has let the messages go.
    record.reset();
    fsm->start();
    fsm->postEvent(new TTaskFsm::ServerHelloResponseEvent(std::move(list)));
    ASSERT_TRUE(waitUntil([&] { return watch.expired(); }));
    fsm->stop();
}

TEST_F(TaskFsmTest, AuthorisationFailureByDefaultGoesToTheFailureState)
{
    auto fsm = machine(4);
    fsm->start();
    // TestState does not override the handling of this event, so the behaviour of the base class
    // is what is tested.
    fsm->postEvent(new TTaskFsm::TaskEvent(TTaskFsm::EVENT_SERVER_AUTH_FAIL));
    ASSERT_TRUE(waitUntil([&] { return fsm->getStateType() == 3; }));
    fsm->stop();
    EXPECT_EQ("REGISTRATION_OR_LOGIN_FAIL", fsm->currentStateName());
}

TEST_F(TaskFsmTest, SignOffReturnsToUnregisteredFromAnyState)
{
    for (int initial : {0, 4, 12, 18}) {
        // No mutex is needed: the previous round's machine is already destroyed, and the next one
        // does not exist yet.
        environment->reported.clear();
        auto fsm = machine(initial);
        fsm->start();
        fsm->requestState(TTaskFsm::UNREGISTERED);
        // Waits for two reports, one from start() and one from the request. Starting in 0 the type
        // never differs, so waiting for state 0 would succeed at once; the repeated entry must
        // still be reported, giving {0, 0}.
        ASSERT_TRUE(waitUntil([&] { return environment->states().size() == 2; })) << initial;
        fsm->stop();
        EXPECT_EQ((std::vector<int>{initial, 0}), environment->states());
        EXPECT_EQ(0, fsm->getStateType());
    }
}

TEST_F(TaskFsmTest, CalendarChoiceFollowsTheAddinAndTheStartFlag)
{
    struct Case { int mode; int addin; bool flag; int expected; };
    // A machine built in state 10 settles in another state before the constructor returns. In mode
    // 0, add-in value 1 leads to 12; with value 2 the flag decides between 8 and 9. Mode 1 leads
    // to 12 even with add-in value 2 and no flag.
    const Case cases[] = {{0, 1, false, 12}, {0, 2, true, 8}, {0, 2, false, 9}, {1, 2, false, 12}};
    for (const Case& c : cases) {
        environment->mode = c.mode;
        environment->addin = c.addin;
        environment->flag = c.flag;
        auto fsm = machine(10);
        EXPECT_EQ(c.expected, fsm->getStateType()) << c.mode << c.addin << c.flag;
    }
}

TEST_F(TaskFsmTest, SimulationStretchesMinutesAndShortensTheWaitForConnection)
{
    EXPECT_EQ(TTimings::scaled(60000000), TTaskFsm::defaultTimeout(16));
    EXPECT_EQ(TTimings::scaled(20000000), TTaskFsm::defaultTimeout(17));
    environment->mode = 1;
    // Mode 1 turns the 60 s of state 16 into 300 s and the 20 s of state 17 into 200 microseconds,
    // while state 0 keeps its 20 minutes.
    EXPECT_EQ(TTimings::scaled(300000000), TTaskFsm::defaultTimeout(16));
    EXPECT_EQ(TTimings::scaled(200), TTaskFsm::defaultTimeout(17));
    EXPECT_EQ(TTimings::scaled(20 * 60000000LL), TTaskFsm::defaultTimeout(0));
}

TEST_F(TaskFsmTest, EveryStateNumberHasItsOwnName)
{
    // The position in the list is the state number, so the order matters. Numbers 9 and 10 share
    // one name.
    const std::vector<std::string> names{
        "UNREGISTERED", "SERVER_REGISTRATION", "FIREWALL_ERROR", "REGISTRATION_OR_LOGIN_FAIL",
        "SERVER_SIGNIN", "GETTING_PROFILE_FROM_SERVER", "VALIDATING_REGISTRATION", "RENEW_REGISTRATION",
        "LAUNCHING_CALENDAR", "MANUAL_CALENDAR_LAUNCH", "MANUAL_CALENDAR_LAUNCH", "LAUNCH_CALENDAR_FAILED",
        "INITIALIZING_CALENDAR", "UPGRADE_PROMPT", "DOWNLOAD_PROGRESS", "INSTALL_PROMPT",
        "GETTING_MAIL", "WATING_FOR_CONNECT", "CONNECTED", "INCOMING"};
    for (int number = 0; number < static_cast<int>(names.size()); ++number)
        EXPECT_EQ(names[number], TTaskFsm::stateName(number)) << number;
    EXPECT_EQ("Unknown", TTaskFsm::stateName(20));
    // A machine names its current state the same way.
    for (int number : {TTaskFsm::SERVER_REGISTRATION, TTaskFsm::FIREWALL_ERROR, TTaskFsm::GETTING_MAIL})
        EXPECT_EQ(names[number], machine(number)->currentStateName()) << number;
}

TEST_F(TaskFsmTest, UnknownCodesAndStatesAreBrokenInvariants)
{
    EXPECT_EQ("EVENT_TIMEOUT", TTaskFsm::TaskEvent::nameOf(11));
    EXPECT_EQ("EVENT_DOWNLOAD_DONE", TTaskFsm::TaskEvent::nameOf(13));
    EXPECT_THROW(TTaskFsm::TaskEvent::nameOf(14), std::exception);
    EXPECT_THROW(TTaskFsm::TaskEvent::nameOf(-1), std::exception);
    auto fsm = machine(0);
    // 19 has a name but cannot be entered: it is only an id that state 18 may report.
    EXPECT_THROW(fsm->changeState(19), std::exception);
}

TEST_F(TaskFsmTest, AddinPresenceChangeIsRecorded)
{
    auto fsm = machine(8);
    TTaskFsm::TaskState state(8, *fsm);
    environment->addin = 1;
    EXPECT_TRUE(state.checkAddin());
    EXPECT_EQ(1, TTaskFsm::getAddinPresence());
    environment->addin = 2;
    EXPECT_TRUE(state.checkAddin());
    EXPECT_EQ(2, TTaskFsm::getAddinPresence());
}

namespace {
// Changes state on "server ok" and then looks at whether it still exists.
class SelfWatchingState : public TTaskFsm::TaskState
{
public:
    SelfWatchingState(int type, TTaskFsm& machine, std::shared_ptr<std::vector<std::string>> journal)
        : TaskState(type, machine), _journal(std::move(journal)) {}
    ~SelfWatchingState() override { _journal->push_back("gone " + std::to_string(getType())); }
    void onServerOk() override
    {
        machine().changeState(getType() + 1);
        // Uses members after the change, so changeState must keep the replaced state alive until
        // its handler returns. Destroyed earlier, it would have written "gone 4" before this
        // entry.
        _journal->push_back("after change " + std::to_string(getType()));
    }

private:
    std::shared_ptr<std::vector<std::string>> _journal;
};
}

TEST_F(TaskFsmTest, AHandlerThatChangedStateFinishesOnItsOwnObject)
{
    auto journal = std::make_shared<std::vector<std::string>>();
    std::unique_ptr<TTaskFsm> fsm(new TTaskFsm(
        "u1",
        [journal](TTaskFsm& machine, int type) {
            return std::unique_ptr<TTaskFsm::TaskState>(new SelfWatchingState(type, machine, journal));
        },
        4));
    TTaskFsm::TaskEvent ok(TTaskFsm::EVENT_SERVER_OK);
    fsm->dispatch(ok);
    // dispatch() runs the handler on this thread, and the old state is gone by the time it
    // returns. State 5 is still current, so there is no "gone 5" yet.
    EXPECT_EQ((std::vector<std::string>{"after change 4", "gone 4"}), *journal);
    EXPECT_EQ(5, fsm->getStateType());
}

TEST_F(TaskFsmTest, TheCalendarLaunchMovesOnlyTheStatesThatWaitForTheUser)
{
    struct Case { int from; int to; };
    for (const Case& c : {Case{9, 8}, Case{11, 8}, Case{18, 18}, Case{8, 8}, Case{13, 13}}) {
        auto fsm = machine(c.from);
        // The second argument lists the states the event may move. From 9 or 11 it leads to 8; 18
        // and 13 are not listed, so there it changes nothing.
        TTaskFsm::ChangeStateEvent launch(TTaskFsm::LAUNCHING_CALENDAR,
                                          {TTaskFsm::MANUAL_CALENDAR_LAUNCH, TTaskFsm::LAUNCH_CALENDAR_FAILED});
        fsm->dispatch(launch);
        EXPECT_EQ(c.to, fsm->getStateType()) << c.from;
    }
}
