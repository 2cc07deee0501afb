/*
 * Runs one account's state machine on a mailbox thread of its own. A posted event reaches
 * dispatch, which calls the matching handler of the current state; a handler may change the state,
 * and that sets a new deadline. After each event, and whenever the mailbox wait runs out, the
 * thread works out its next wait, and a deadline that has passed runs the state's time-out handler
 * on the way. The environment and the add-in and connection flags are static, so all machines of
 * the process share them. After construction, start must be called to enter the first state and
 * run the thread.
 */
#include "core/ttaskfsm.h"

#include "base/tlockguard.h"
#include "base/ttimings.h"
#include "base/tuitimestamp.h"
#include "common/watchdogscope.h"
#include "core/truntimeroot.h"
#include "core/ttaskwebservice.h"
#include "database/tpendingaction.h"
#include "platform/tconnectionstate.h"
#include "log/tassert.h"
#include "xml/tstatefield.h"

#include <apr_time.h>

namespace {
// Microseconds, the unit of apr_time_now, so a time-out can be added to it directly.
const int64_t kSecond = 1000000;
const int64_t kMinute = 60 * kSecond;

std::mutex& environmentMutex()
{
    static auto* instance = new std::mutex();
    return *instance;
}
// Never destroyed: a task thread may ask for it until the runtime has
// stopped it, which can be late in the process' exit.
std::shared_ptr<TTaskFsm::Environment>& environmentSlot()
{
    static auto* instance = new std::shared_ptr<TTaskFsm::Environment>(std::make_shared<TTaskFsm::Environment>());
    return *instance;
}
}

std::atomic<int> TTaskFsm::_addinPresence{0};
std::atomic<bool> TTaskFsm::_allowedToConnect{true};
std::atomic<bool> TTaskFsm::_addinGreeted{false};

// The real states, by number; null for numbers that have none.
std::unique_ptr<TTaskFsm::TaskState> makeTaskState(TTaskFsm& machine, int type);

TAccountMgr& TTaskFsm::Environment::accounts()
{
    return TRuntimeRoot::instance().getAccountMgr();
}

std::shared_ptr<TTaskWebService> TTaskFsm::Environment::webService()
{
    return TTaskWebService::get();
}

bool TTaskFsm::Environment::internetConnected()
{
    return TConnectionState::isConnected();
}

std::vector<std::shared_ptr<TPendingAction>> TTaskFsm::Environment::pendingActions(const std::string&)
{
    return {};
}

// Null puts the default environment back, so the slot is never left empty. A caller still using
// the previous environment keeps it alive through its own shared pointer.
void TTaskFsm::setEnvironment(std::shared_ptr<Environment> environment)
{
    std::lock_guard<std::mutex> guard(environmentMutex());
    environmentSlot() = environment ? std::move(environment) : std::make_shared<Environment>();
}

std::shared_ptr<TTaskFsm::Environment> TTaskFsm::environment()
{
    std::lock_guard<std::mutex> guard(environmentMutex());
    return environmentSlot();
}

std::string TTaskFsm::stateName(int type)
{
    return TStateField::stateName(type);
}

// Simulation stretches only the states that fall to the default: GETTING_MAIL gets 60 seconds
// normally and 300 in simulation, before scaling. States with a case of their own keep one value
// in both modes, except WAITING_FOR_CONNECT, which drops from 20 seconds to 200 microseconds.
int64_t TTaskFsm::defaultTimeout(int type)
{
    const bool simulation = environment()->runtimeMode() == 1;
    const int64_t minute = simulation ? 5 * kMinute : kMinute;
    int64_t value = minute;
    switch (type) {
    case UNREGISTERED: case SERVER_REGISTRATION: case VALIDATING_REGISTRATION:
        value = 20 * kMinute; break;
    case FIREWALL_ERROR: case SERVER_SIGNIN: case LAUNCH_CALENDAR_FAILED:
        value = 10 * kSecond; break;
    case LAUNCHING_CALENDAR: value = 5 * kSecond; break;
    case MANUAL_CALENDAR_LAUNCH: value = 30 * kSecond; break;
    case INITIALIZING_CALENDAR: value = 40 * kSecond; break;
    case WAITING_FOR_CONNECT: value = simulation ? 200 : 20 * kSecond; break;
    case CONNECTED: case INCOMING: value = 20 * kSecond; break;
    default: value = minute; break;
    }
    return TTimings::scaled(value);
}

std::string TTaskFsm::TaskEvent::nameOf(int code)
{
    // Indexed by the code itself, so the order must follow EventCode; a new code needs its entry
    // here and a higher bound in the check below.
    static const char* kNames[] = {
        "EVENT_USER_REGISTERED", "EVENT_USER_LOGIN", "EVENT_SERVER_OK", "EVENT_SERVER_FAIL",
        "EVENT_SERVER_AUTH_FAIL", "EVENT_CALENDAR_INIT_COMPLETE", "EVENT_USER_UPGRADE_RSP",
        "EVENT_SERVER_HELLO_RSP", "EVENT_INCOMING_REQUEST", "EVENT_INCOMING_REQUEST_ACK",
        "EVENT_NETWORK_DISCONNECT", "EVENT_TIMEOUT", "EVENT_CHANGE_STATE", "EVENT_DOWNLOAD_DONE",
    };
    const bool unknownTaskMessage = false;
    if (code < 0 || code > EVENT_DOWNLOAD_DONE) {
        TASSERT(getLogger("Zorbel.RT.TSKFSM"), unknownTaskMessage);
        return std::string();
    }
    return kNames[code];
}

// ---- The machine

TTaskFsm::TTaskFsm(const std::string& userId, StateFactory factory, int initialState)
    : TFsm("TaskFsm"), _userId(userId), _factory(std::move(factory)),
      _logger(getLogger("Zorbel.RT.TSKFSM"))
{
    _thread.reset(new TaskThread(*this));
    // A handler that changes state finishes on its own, old object.
    keepRetiredStates(true);
    const int first = initialState >= 0 ? initialState : chooseInitialState();
    setInitialState(createState(first));
    LOG4CXX_INFO(_logger, "Initial state " << currentStateName());
    _deadline = apr_time_now() + current()->getTimeout();
}

TTaskFsm::~TTaskFsm()
{
    // The task thread goes first, so that no handler runs while the members are destroyed. A
    // download still running is waited for, because destroying a joinable std::thread terminates
    // the process.
    _thread->stop();
    _thread->checkStopped();
    std::lock_guard<std::mutex> guard(_downloadMutex);
    if (_download.joinable())
        _download.join();
}

// The first onEnter runs on the caller's thread before the task thread is started, so no event is
// handled alongside it. If it changes the state, the replaced object is freed here.
void TTaskFsm::start()
{
    current()->onEnter();
    releaseRetiredStates();
    _thread->start();
}

void TTaskFsm::stop()
{
    _thread->stop();
}

void TTaskFsm::postEvent(TaskEvent* event)
{
    _thread->post(event);
}

void TTaskFsm::postEvent(std::unique_ptr<TaskEvent> event)
{
    _thread->post(event.release());
}

TTaskFsm::TaskState* TTaskFsm::current()
{
    return static_cast<TaskState*>(currentState());
}

void TTaskFsm::requestState(int target, const std::vector<int>& from)
{
    postEvent(std::unique_ptr<TaskEvent>(new ChangeStateEvent(target, from)));
}

int TTaskFsm::currentStateId()
{
    TLockGuard guard(lock());
    TaskState* state = current();
    return state ? state->getStateId() : -1;
}

// INCOMING counts as connected: it is a number reported while requests wait to be viewed, and
// createState's range stops short of it.
bool TTaskFsm::isConnected()
{
    TLockGuard guard(lock());
    TaskState* state = current();
    const int id = state ? state->getStateId() : -1;
    return id == CONNECTED || id == INCOMING;
}

std::string TTaskFsm::currentStateName()
{
    TLockGuard guard(lock());
    TaskState* state = current();
    return state ? state->getName() : std::string();
}

void TTaskFsm::setProgressLabel(const std::string& label)
{
    std::lock_guard<std::mutex> guard(_valuesMutex);
    _progressLabel = label;
}

std::string TTaskFsm::getProgressLabel() const
{
    std::lock_guard<std::mutex> guard(_valuesMutex);
    return _progressLabel;
}

void TTaskFsm::setPendingMessages(MessageList messages)
{
    std::lock_guard<std::mutex> guard(_valuesMutex);
    _pending = std::move(messages);
}

void TTaskFsm::takePendingMessages(MessageList& messages)
{
    std::lock_guard<std::mutex> guard(_valuesMutex);
    messages = std::move(_pending);
    // A moved-from vector has no guaranteed content; clearing it makes sure the same messages are
    // not taken twice.
    _pending.clear();
}

std::unique_ptr<TFsm::State> TTaskFsm::createState(int type)
{
    // CALENDAR_CHOICE is a decision rather than a state, and is replaced by the number of the
    // state really created. With the default environment (mode 0, probe answer 2, no start flag)
    // it becomes MANUAL_CALENDAR_LAUNCH.
    if (type == CALENDAR_CHOICE) {
        if (environment()->runtimeMode() == 1)
            type = INITIALIZING_CALENDAR;
        else if (environment()->probeAddin(_userId, _creationTime) == 1)
            type = INITIALIZING_CALENDAR;
        else
            type = environment()->startFlag() ? LAUNCHING_CALENDAR : MANUAL_CALENDAR_LAUNCH;
    }
    if (type < 0 || type > CONNECTED)
        TASSERT(_logger, 0);
    std::unique_ptr<TaskState> state = _factory ? _factory(*this, type) : makeTaskState(*this, type);
    // A number without a class of its own gets the plain base state, so that dispatch has an
    // object to call.
    if (!state)
        state.reset(new TaskState(type, *this));
    return state;
}

void TTaskFsm::onStateChanged(int enteredType)
{
    // Names the state this change entered; after a nested change the time-out
    // still follows the state that is current.
    LOG4CXX_INFO(_logger, "Changing state to " << stateName(enteredType));
    _deadline = apr_time_now() + current()->getTimeout();
    updateUITimestampFile(TTimestamp());
}

void TTaskFsm::dispatch(TaskEvent& event)
{
    const std::string eventName = event.getName();
    WatchdogScope scope("Zorbel.RT.TSKFSM", eventName, TTimings::get(TTimings::WatchedOperationLimit));
    LOG4CXX_INFO(_logger, "handling " << eventName << " in state " << currentStateName());
    // Stays valid through the handler even if that changes the state, since replaced objects are
    // kept until releaseRetiredStates. The pointer must not be used after that call.
    TaskState* state = current();
    switch (event.getType()) {
    case EVENT_USER_REGISTERED: state->onUserRegistered(); break;
    case EVENT_USER_LOGIN: state->onUserLogin(event); break;
    case EVENT_SERVER_OK: state->onServerOk(); break;
    case EVENT_SERVER_FAIL: state->onServerFail(); break;
    case EVENT_SERVER_AUTH_FAIL: state->onServerAuthFail(); break;
    case EVENT_CALENDAR_INIT_COMPLETE: state->onCalendarInitComplete(); break;
    case EVENT_USER_UPGRADE_RSP: state->onUserUpgradeResponse(event); break;
    case EVENT_SERVER_HELLO_RSP: state->onServerHelloResponse(event); break;
    case EVENT_INCOMING_REQUEST: state->onIncomingRequest(event); break;
    case EVENT_INCOMING_REQUEST_ACK: state->onIncomingRequestAck(); break;
    case EVENT_NETWORK_DISCONNECT: state->onNetworkDisconnect(); break;
    case EVENT_TIMEOUT: state->onTimeout(); break;
    case EVENT_CHANGE_STATE: {
        auto& change = static_cast<ChangeStateEvent&>(event);
        // Compared when the event is handled, not when it was posted, as earlier events may have
        // moved the machine. With from {13, 17}, a machine now in 17 changes and one in 16 stays.
        const int now = currentStateId();
        bool allowed = change.from.empty();
        for (int from : change.from)
            allowed = allowed || from == now;
        if (allowed)
            changeState(change.target);
        if (change.done)
            change.done->set_value();
        break;
    }
    case EVENT_DOWNLOAD_DONE: state->onDownloadDone(static_cast<DownloadDoneEvent&>(event).succeeded); break;
    default: {
        const bool unknownTaskMessage = false;
        TASSERT(_logger, unknownTaskMessage);
    }
    }
    LOG4CXX_INFO(_logger, "done handling " << eventName << ". State is now " << currentStateName());
    releaseRetiredStates();
}

int64_t TTaskFsm::checkTimeout()
{
    const int64_t now = apr_time_now();
    if (now < _deadline)
        return _deadline - now;
    LOG4CXX_DEBUG(_logger, "handling timeout in state " << currentStateName());
    current()->onTimeout();
    releaseRetiredStates();
    const int64_t timeout = current()->getTimeout();
    // Counted from the time read before the handler ran, so the handler's own duration is part of
    // the next wait. If the handler changed the state, this replaces the deadline from
    // onStateChanged, using the new state's time-out.
    _deadline = now + timeout;
    LOG4CXX_DEBUG(_logger, "done handling timeout. State now " << currentStateName()
                  << ", timeout is now " << timeout);
    return timeout;
}

// ---- States

void TTaskFsm::TaskState::onServerHelloResponse(TaskEvent& event)
{
    if (auto* hello = dynamic_cast<ServerHelloResponseEvent*>(&event))
        hello->messages.clear();
}

void TTaskFsm::TaskState::notifyState(int number)
{
    environment()->notifyState(_machine.getUserId(), number);
}

bool TTaskFsm::TaskState::checkAddin()
{
    std::shared_ptr<Environment> env = environment();
    if (env->runtimeMode() == 1)
        return true;
    const int presence = env->probeAddin(_machine.getUserId(), _machine.getCreationTime());
    // Storing the answer and reading the old one is a single step, so two machines that see the
    // same change do not both update the file. The first probe counts as a change, as 1 or 2
    // differs from the initial 0.
    if (_addinPresence.exchange(presence) != presence)
        updateUITimestampFile(TTimestamp());
    return true;
}

// ---- The thread

TTaskFsm::TaskThread::TaskThread(TTaskFsm& machine)
    : TMBoxThread("runtime", TTimings::get(TTimings::TaskFsmFirstWait), false), _machine(machine)
{
}

// Stops again after ~TTaskFsm did, because handle and onTimeout are overrides of this class and
// must not be called once it is destroyed.
TTaskFsm::TaskThread::~TaskThread() noexcept(false)
{
    stop();
}

// checkTimeout may run a due handler before it returns the wait. A wait cut to the limit only
// wakes the thread early: the next call finds the deadline still ahead and returns the rest.
void TTaskFsm::TaskThread::rearm()
{
    int64_t wait = _machine.checkTimeout();
    const int64_t limit = TTimings::get(TTimings::TaskFsmMaxWait);
    if (wait > limit - 1)
        wait = limit;
    setTimeout(wait < 1 ? 1 : wait);
}

// The cast is unchecked, so only TaskEvent objects may enter this mailbox. Rearming follows each
// event because the handler may have changed the state and with it the deadline.
void TTaskFsm::TaskThread::handle(TEvent* event)
{
    _machine.dispatch(*static_cast<TaskEvent*>(event));
    rearm();
}

void TTaskFsm::TaskThread::onTimeout()
{
    rearm();
}
