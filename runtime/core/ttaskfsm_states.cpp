/*
 * Runs the account side of the task state machine: registration, sign-in, profile, e-mail
 * validation, renewal, bringing up the calendar add-in and the hello to the server.
 * chooseInitialState picks a state number from the stored account, and makeTaskState turns a
 * number into a state object. The states that talk to the server send their request on entry, send
 * it again on a time-out, and move the machine on when the answer arrives as an event. They keep
 * no copy of the account; they fetch it through the environment and the machine's user id whenever
 * they need it, so changes made between two events are seen.
 */
#include "core/ttaskfsm.h"

#include "core/taccountmgr.h"
#include "core/tlocaluser.h"
#include "core/ttaskwebservice.h"

#include <apr_time.h>

namespace {
std::shared_ptr<TTaskWebService> service()
{
    // Asked for anew at each request, so no state holds on to a service object between events.
    return TTaskFsm::environment()->webService();
}

bool calendarInitialized(const std::shared_ptr<TLocalUser>& user)
{
    // A missing account counts as not initialized, which sends the callers to CALENDAR_CHOICE
    // instead of WAITING_FOR_CONNECT.
    return user && user->isCalendarInitialized();
}
}

// ---- The first state and the factory

int TTaskFsm::chooseInitialState()
{
    // The tests run from the least complete account to the most complete, and the first gap found
    // decides. An account with a profile that is registered but not validated starts in
    // VALIDATING_REGISTRATION, even if it also needs renewal. Changing the order changes where
    // half-finished accounts resume.
    std::shared_ptr<Environment> env = environment();
    TAccountMgr& accounts = env->accounts();
    if (!accounts.hasAccount())
        return UNREGISTERED;
    TAccountMgr::UserHandle user;
    // Both a failed lookup and an empty handle count as no account, so the tests below can use
    // user freely.
    if (!accounts.findUser(_userId, user) || !user)
        return UNREGISTERED;
    if (!user->isProfileSet())
        return SERVER_SIGNIN;
    if (!user->isRegistered())
        return SERVER_REGISTRATION;
    if (!user->isEmailValidated())
        return VALIDATING_REGISTRATION;
    // In a runtime mode other than 0 a due renewal is passed over, and the calendar test below
    // decides.
    if (user->needsRenewal() && env->runtimeMode() == 0)
        return RENEW_REGISTRATION;
    if (user->isCalendarInitialized())
        return WAITING_FOR_CONNECT;
    return CALENDAR_CHOICE;
}

// Builds a fresh object at each call, so counters held in a state start again from their initial
// values. INCOMING has no case because ConnectedState reports that number itself. A number without
// a case gives null, which the caller has to handle.
std::unique_ptr<TTaskFsm::TaskState> makeTaskState(TTaskFsm& machine, int type)
{
    using M = TTaskFsm;
    switch (type) {
    case M::UNREGISTERED: return std::make_unique<M::UnregisteredState>(machine);
    case M::SERVER_REGISTRATION: return std::make_unique<M::ServerRegister>(machine);
    case M::FIREWALL_ERROR: return std::make_unique<M::FirewallBlockedState>(machine);
    case M::REGISTRATION_OR_LOGIN_FAIL: return std::make_unique<M::RegistrationOrLoginFailedState>(machine);
    case M::SERVER_SIGNIN: return std::make_unique<M::SignInUserState>(machine);
    case M::GETTING_PROFILE_FROM_SERVER: return std::make_unique<M::GetProfileState>(machine);
    case M::VALIDATING_REGISTRATION: return std::make_unique<M::ValidateRegistrationState>(machine);
    case M::RENEW_REGISTRATION: return std::make_unique<M::RenewRegistrationState>(machine);
    case M::LAUNCHING_CALENDAR: return std::make_unique<M::LaunchingCalendar>(machine);
    case M::MANUAL_CALENDAR_LAUNCH: return std::make_unique<M::ManualCalendarLaunch>(machine);
    case M::LAUNCH_CALENDAR_FAILED: return std::make_unique<M::LaunchCalendarFailed>(machine);
    case M::INITIALIZING_CALENDAR: return std::make_unique<M::InitializeCalendar>(machine);
    case M::UPGRADE_PROMPT: return std::make_unique<M::UpgradePromptState>(machine);
    case M::DOWNLOAD_PROGRESS: return std::make_unique<M::DownloadProgressState>(machine);
    case M::INSTALL_PROMPT: return std::make_unique<M::InstallPromptState>(machine);
    case M::GETTING_MAIL: return std::make_unique<M::ServerHelloState>(machine);
    case M::WAITING_FOR_CONNECT: return std::make_unique<M::WaitForConnectState>(machine);
    case M::CONNECTED: return std::make_unique<M::ConnectedState>(machine);
    default: return nullptr;
    }
}

std::shared_ptr<TLocalUser> TTaskFsm::TaskState::user() const
{
    // The lookup is repeated at each call and gives null when the account is gone, for instance
    // after RegistrationOrLoginFailedState removed it. Callers must test the result.
    TAccountMgr::UserHandle handle;
    if (!environment()->accounts().findUser(_machine.getUserId(), handle))
        return nullptr;
    return handle;
}

// ---- 0 and 3: waiting for the user

void TTaskFsm::UnregisteredState::onUserRegistered()
{
    machine().changeState(SERVER_REGISTRATION);
}

void TTaskFsm::UnregisteredState::onUserLogin(TaskEvent&)
{
    machine().changeState(SERVER_SIGNIN);
}

void TTaskFsm::RegistrationOrLoginFailedState::onEnter()
{
    TaskState::onEnter();
    std::shared_ptr<TLocalUser> account = user();
    // An account that never reached its calendar is not kept after a refusal.
    if (account && !account->isCalendarInitialized())
        environment()->accounts().removeUser(userId());
}

void TTaskFsm::RegistrationOrLoginFailedState::onUserRegistered()
{
    machine().changeState(SERVER_REGISTRATION);
}

void TTaskFsm::RegistrationOrLoginFailedState::onUserLogin(TaskEvent&)
{
    machine().changeState(SERVER_SIGNIN);
}

// ---- 1: registration

void TTaskFsm::ServerRegister::onEnter()
{
    TaskState::onEnter();
    sendRegister();
}

void TTaskFsm::ServerRegister::sendRegister()
{
    std::shared_ptr<Environment> env = environment();
    const std::string peerId = env->localPeerIdText();
    // Without a peer id there is nothing to register under, so the machine goes to FIREWALL_ERROR
    // and no request leaves. The return matters: after changeState this state must not go on to
    // send.
    if (peerId.empty()) {
        machine().changeState(FIREWALL_ERROR);
        return;
    }
    TAccountXML account;
    env->accounts().getAccount(userId(), account);
    // The service checks every later digest against what this carries: the
    // password itself; its sealed form stays on disk.
    if (std::shared_ptr<TLocalUser> stored = user())
        account.pwd = stored->getPassword();
    std::shared_ptr<TTaskWebService> web = env->webService();
    // The sender id is carried by later requests, so it has to be set before registerUser.
    web->setSenderId(peerId);
    web->registerUser(userId(), account, peerId);
}

void TTaskFsm::ServerRegister::onServerOk()
{
    machine().changeState(VALIDATING_REGISTRATION);
}

void TTaskFsm::ServerRegister::onServerFail()
{
    machine().changeState(REGISTRATION_OR_LOGIN_FAIL);
}

void TTaskFsm::ServerRegister::onTimeout()
{
    // Goes through the whole of sendRegister again, so a peer id that has vanished since the last
    // attempt also leads to FIREWALL_ERROR.
    sendRegister();
}

// ---- 2: no peer identity yet

void TTaskFsm::FirewallBlockedState::onUserLogin(TaskEvent&)
{
    recheck();
}

void TTaskFsm::FirewallBlockedState::onTimeout()
{
    recheck();
}

void TTaskFsm::FirewallBlockedState::recheck()
{
    std::shared_ptr<Environment> env = environment();
    // Still no peer id: stay here and let the next time-out or login look again.
    if (env->localPeerIdText().empty())
        return;
    if (!env->accounts().hasAccount()) {
        machine().changeState(UNREGISTERED);
        return;
    }
    std::shared_ptr<TLocalUser> account = user();
    // An account whose profile is set can be registered directly. One without a profile, or no
    // account found for this user, has to sign in first, the same choice chooseInitialState makes
    // for a missing profile.
    machine().changeState(account && account->isProfileSet() ? SERVER_REGISTRATION : SERVER_SIGNIN);
}

// ---- 4: sign-in

void TTaskFsm::SignInUserState::onEnter()
{
    TaskState::onEnter();
    sendSignIn();
}

void TTaskFsm::SignInUserState::sendSignIn()
{
    std::shared_ptr<TLocalUser> account = user();
    // Without an account nothing is sent and the state does not change; the next time-out comes
    // back here and tries again.
    if (!account) {
        LOG4CXX_ERROR(machine().logger(), "Unable to send login information to the server, no information exists");
        return;
    }
    TLoginXML login;
    login.email = account->getEmail();
    login.pwd = account->getPassword();
    const std::string peerId = environment()->localPeerIdText();
    std::shared_ptr<TTaskWebService> web = service();
    web->setSenderId(peerId);
    web->signIn(userId(), login, peerId);
}

void TTaskFsm::SignInUserState::onServerOk()
{
    machine().changeState(GETTING_PROFILE_FROM_SERVER);
}

void TTaskFsm::SignInUserState::onTimeout()
{
    sendSignIn();
}

// ---- 5: profile

void TTaskFsm::GetProfileState::onEnter()
{
    TaskState::onEnter();
    sendGetProfile();
}

void TTaskFsm::GetProfileState::sendGetProfile()
{
    TAccountMgr& accounts = environment()->accounts();
    service()->getProfile(userId(), accounts.getEmail(userId()), accounts.getZorbelId(userId()));
}

void TTaskFsm::GetProfileState::onServerOk()
{
    // The account is looked up only now, after the answer. A user whose calendar was set up before
    // skips the calendar steps.
    machine().changeState(calendarInitialized(user()) ? WAITING_FOR_CONNECT : CALENDAR_CHOICE);
}

void TTaskFsm::GetProfileState::onServerFail()
{
    machine().changeState(REGISTRATION_OR_LOGIN_FAIL);
}

void TTaskFsm::GetProfileState::onTimeout()
{
    sendGetProfile();
}

// ---- 6: validation of the e-mail address

void TTaskFsm::ValidateRegistrationState::onEnter()
{
    TaskState::onEnter();
    sendLogin();
}

void TTaskFsm::ValidateRegistrationState::sendLogin()
{
    // Sent on entry and at each time-out, so the state keeps asking until a login succeeds and
    // onServerOk moves on.
    service()->login(userId(), environment()->accounts().getZorbelId(userId()));
}

void TTaskFsm::ValidateRegistrationState::onServerOk()
{
    machine().changeState(CALENDAR_CHOICE);
}

void TTaskFsm::ValidateRegistrationState::onTimeout()
{
    sendLogin();
}

// ---- 7: renewal

void TTaskFsm::RenewRegistrationState::onEnter()
{
    TaskState::onEnter();
    sendRenew();
}

void TTaskFsm::RenewRegistrationState::sendRenew()
{
    std::shared_ptr<Environment> env = environment();
    const std::string peerId = env->localPeerIdText();
    // Unlike registration, a missing peer id does not change the state here: this attempt is
    // skipped and the next time-out tries again.
    if (peerId.empty())
        return;
    env->webService()->renewRegistration(userId(), env->accounts().getZorbelId(userId()), peerId);
}

void TTaskFsm::RenewRegistrationState::onServerOk()
{
    machine().changeState(calendarInitialized(user()) ? WAITING_FOR_CONNECT : CALENDAR_CHOICE);
}

void TTaskFsm::RenewRegistrationState::onTimeout()
{
    sendRenew();
}

// ---- 8, 9, 11: bringing up the mail client

TTaskFsm::LaunchingCalendar::LaunchingCalendar(TTaskFsm& machine)
    : TaskState(LAUNCHING_CALENDAR, machine), _limit(4)
{
}

// The add-in comes with the mail client: the watcher attaches to it or
// starts it, and the time-outs look for the add-in.
void TTaskFsm::LaunchingCalendar::onEnter()
{
    TaskState::onEnter();
    environment()->ensureAddinClient();
    environment()->requestMailClient();
}

void TTaskFsm::LaunchingCalendar::onTimeout()
{
    // Counts before comparing. With a limit of 4, time-outs 1 to 4 look for the add-in, and the
    // fifth gives up without looking.
    if (++_count > _limit)
        machine().changeState(LAUNCH_CALENDAR_FAILED);
    else if (environment()->addinPresent())
        machine().changeState(INITIALIZING_CALENDAR);
}

void TTaskFsm::LaunchCalendarFailed::onTimeout()
{
    // No counter here: each time-out looks again, so an add-in that turns up late still brings the
    // machine back on course.
    if (environment()->addinPresent())
        machine().changeState(INITIALIZING_CALENDAR);
}

// ---- 12: the add-in's first upload

void TTaskFsm::InitializeCalendar::onEnter()
{
    TaskState::onEnter();
    // Starts the display at 0 of 1, so figures left by an earlier task do not show and the total
    // is not zero.
    machine().setProgress(0);
    machine().setProgressTotal(1);
    machine().setProgressLabel("Calendar");
}

int64_t TTaskFsm::InitializeCalendar::getTimeout() const
{
    // While _sent is 0 to 4 the launch state's period applies. Once five requests have gone out,
    // this state's own period takes over.
    return _sent < 5 ? defaultTimeout(LAUNCHING_CALENDAR) : defaultTimeout(INITIALIZING_CALENDAR);
}

void TTaskFsm::InitializeCalendar::onTimeout()
{
    // The request goes out on time-outs, not on entry, and is repeated until
    // onCalendarInitComplete arrives.
    environment()->synchronizeContacts(userId(), machine().getCreationTime());
    ++_sent;
}

void TTaskFsm::InitializeCalendar::onCalendarInitComplete()
{
    setAddinGreeted(true);
    // The flag must be set before the machine moves on: chooseInitialState reads it to skip the
    // calendar steps, and RegistrationOrLoginFailedState reads it to decide whether the account is
    // kept.
    if (std::shared_ptr<TLocalUser> account = user())
        account->setCalendarInitialized();
    environment()->startUserSearch(userId());
    machine().changeState(WAITING_FOR_CONNECT);
}

// ---- 16: hello

void TTaskFsm::ServerHelloState::onEnter()
{
    TaskState::onEnter();
    sendHello();
}

void TTaskFsm::ServerHelloState::sendHello()
{
    std::shared_ptr<Environment> env = environment();
    env->webService()->hello(userId(), env->accounts().getZorbelId(userId()), env->versionText());
}

void TTaskFsm::ServerHelloState::onServerHelloResponse(TaskEvent& event)
{
    // The messages are moved out, so the event's list must not be used afterwards. They are handed
    // over before changeState so that the next state can find them. An event of another type
    // leaves the pending messages alone but still moves the machine on.
    if (auto* hello = dynamic_cast<ServerHelloResponseEvent*>(&event))
        machine().setPendingMessages(std::move(hello->messages));
    TUpgradeInfoXML info;
    environment()->accounts().getUpgradeInfo(info);
    // Quiet upgrade information leads straight to CONNECTED; otherwise the user is asked first.
    machine().changeState(info.isQuiet() ? CONNECTED : UPGRADE_PROMPT);
}

void TTaskFsm::ServerHelloState::onTimeout()
{
    sendHello();
}
