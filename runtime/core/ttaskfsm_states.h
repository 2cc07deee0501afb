/*
 * Declares the state classes nested in TTaskFsm, together with a table visitor that cleans up
 * database rows. A state hands its number and the machine to TaskState and overrides just the
 * events it reacts to; the rest get TaskState's handling. Private send methods exist so that entry
 * and time-out issue the same request. Data that must outlast a state belongs in the machine or
 * the account, since members such as counters live and die with the state object.
 */
#pragma once
// The states of TTaskFsm; included by ttaskfsm.h.
#include "database/tdatabasemgr.h"

// Has no entry action or time-out of its own; it is left when the user registers or logs in.
class TTaskFsm::UnregisteredState : public TTaskFsm::TaskState
{
public:
    explicit UnregisteredState(TTaskFsm& machine) : TaskState(UNREGISTERED, machine) {}
    void onUserRegistered() override;
    void onUserLogin(TaskEvent& event) override;
};

// Success leads to e-mail validation, refusal to REGISTRATION_OR_LOGIN_FAIL, and silence to
// another attempt.
class TTaskFsm::ServerRegister : public TTaskFsm::TaskState
{
public:
    explicit ServerRegister(TTaskFsm& machine) : TaskState(SERVER_REGISTRATION, machine) {}
    void onEnter() override;
    void onServerOk() override;
    void onServerFail() override;
    void onTimeout() override;

private:
    void sendRegister();
};

// Entered when registration finds no peer id. A time-out and a login attempt both run recheck,
// which leaves only once the id is there.
class TTaskFsm::FirewallBlockedState : public TTaskFsm::TaskState
{
public:
    explicit FirewallBlockedState(TTaskFsm& machine) : TaskState(FIREWALL_ERROR, machine) {}
    void onUserLogin(TaskEvent& event) override;
    void onTimeout() override;

private:
    void recheck();
};

// Entering this state can delete the account, so its handlers must not rely on the user still
// existing.
class TTaskFsm::RegistrationOrLoginFailedState : public TTaskFsm::TaskState
{
public:
    explicit RegistrationOrLoginFailedState(TTaskFsm& machine) : TaskState(REGISTRATION_OR_LOGIN_FAIL, machine) {}
    void onEnter() override;
    void onUserRegistered() override;
    void onUserLogin(TaskEvent& event) override;
};

// Sends the stored e-mail and password; a success leads on to fetching the profile.
class TTaskFsm::SignInUserState : public TTaskFsm::TaskState
{
public:
    explicit SignInUserState(TTaskFsm& machine) : TaskState(SERVER_SIGNIN, machine) {}
    void onEnter() override;
    void onServerOk() override;
    void onTimeout() override;

private:
    void sendSignIn();
};

// Follows a successful sign-in and decides, from the account's calendar flag, whether the calendar
// steps are still needed.
class TTaskFsm::GetProfileState : public TTaskFsm::TaskState
{
public:
    explicit GetProfileState(TTaskFsm& machine) : TaskState(GETTING_PROFILE_FROM_SERVER, machine) {}
    void onEnter() override;
    void onServerOk() override;
    void onServerFail() override;
    void onTimeout() override;

private:
    void sendGetProfile();
};

class TTaskFsm::ValidateRegistrationState : public TTaskFsm::TaskState
{
public:
    explicit ValidateRegistrationState(TTaskFsm& machine) : TaskState(VALIDATING_REGISTRATION, machine) {}
    void onEnter() override;
    void onServerOk() override;
    void onTimeout() override;

private:
    void sendLogin();
};

// Like the profile state, it returns to the calendar choice or to waiting for a connection,
// depending on the calendar flag.
class TTaskFsm::RenewRegistrationState : public TTaskFsm::TaskState
{
public:
    explicit RenewRegistrationState(TTaskFsm& machine) : TaskState(RENEW_REGISTRATION, machine) {}
    void onEnter() override;
    void onServerOk() override;
    void onTimeout() override;

private:
    void sendRenew();
};

// Waits a limited number of time-outs for the add-in, then hands over to LaunchCalendarFailed,
// which goes on looking without a limit.
class TTaskFsm::LaunchingCalendar : public TTaskFsm::TaskState
{
public:
    explicit LaunchingCalendar(TTaskFsm& machine);
    void onEnter() override;
    void onTimeout() override;

private:
    // Time-outs seen by this object, including the one being handled.
    int _count = 0;
    const int _limit;
};

// Overrides no event, so everything that happens here gets TaskState's handling.
class TTaskFsm::ManualCalendarLaunch : public TTaskFsm::TaskState
{
public:
    explicit ManualCalendarLaunch(TTaskFsm& machine) : TaskState(MANUAL_CALENDAR_LAUNCH, machine) {}
};

class TTaskFsm::LaunchCalendarFailed : public TTaskFsm::TaskState
{
public:
    explicit LaunchCalendarFailed(TTaskFsm& machine) : TaskState(LAUNCH_CALENDAR_FAILED, machine) {}
    void onTimeout() override;
};

// Asks the add-in for its data at each time-out and leaves when the add-in reports that it is
// complete.
class TTaskFsm::InitializeCalendar : public TTaskFsm::TaskState
{
public:
    explicit InitializeCalendar(TTaskFsm& machine) : TaskState(INITIALIZING_CALENDAR, machine) {}
    void onEnter() override;
    void onTimeout() override;
    void onCalendarInitComplete() override;
    int64_t getTimeout() const override;

private:
    // Synchronisation requests sent so far; getTimeout uses it to choose the waiting period.
    int _sent = 0;
};

// Declining leads to WAITING_FOR_CONNECT, accepting to the download. A failed download comes back
// here.
class TTaskFsm::UpgradePromptState : public TTaskFsm::TaskState
{
public:
    explicit UpgradePromptState(TTaskFsm& machine) : TaskState(UPGRADE_PROMPT, machine) {}
    void onEnter() override;
    void onUserUpgradeResponse(TaskEvent& event) override;
};

// The transfer runs on a thread owned by the machine, not by this state; its outcome returns
// through onDownloadDone.
class TTaskFsm::DownloadProgressState : public TTaskFsm::TaskState
{
public:
    class NotifyUIOfProgress;
    explicit DownloadProgressState(TTaskFsm& machine) : TaskState(DOWNLOAD_PROGRESS, machine) {}
    void onEnter() override;
    void onDownloadDone(bool succeeded) override;
};

// Reached only after a verified download. The answer either starts the program now or marks it for
// the next start.
class TTaskFsm::InstallPromptState : public TTaskFsm::TaskState
{
public:
    explicit InstallPromptState(TTaskFsm& machine) : TaskState(INSTALL_PROMPT, machine) {}
    void onUserUpgradeResponse(TaskEvent& event) override;
};

class TTaskFsm::ServerHelloState : public TTaskFsm::TaskState
{
public:
    explicit ServerHelloState(TTaskFsm& machine) : TaskState(GETTING_MAIL, machine) {}
    void onEnter() override;
    void onServerHelloResponse(TaskEvent& event) override;
    void onTimeout() override;

private:
    void sendHello();
};

class TTaskFsm::WaitForConnectState : public TTaskFsm::TaskState
{
public:
    explicit WaitForConnectState(TTaskFsm& machine) : TaskState(WAITING_FOR_CONNECT, machine) {}
    void onEnter() override;
    void onTimeout() override;

private:
    bool _purged = false;
};

class TTaskFsm::ConnectedState : public TTaskFsm::TaskState
{
public:
    explicit ConnectedState(TTaskFsm& machine);
    // One object stands for two state numbers, so an incoming request changes the reported state
    // without building a new state.
    int getStateId() const override { return _incoming ? INCOMING : CONNECTED; }
    void onEnter() override;
    void onExit() override;
    void onIncomingRequest(TaskEvent& event) override;
    void onIncomingRequestAck() override;
    void onTimeout() override;
    void onServerHelloResponse(TaskEvent& event) override;
    void onNetworkDisconnect() override;

private:
    void deliverPending();

    // Atomic, so that getStateId can read it from another thread while an event handler changes
    // it, without a data race.
    std::atomic<bool> _incoming{false};
    int _timeouts = 0;
    const int _pollPeriod;
};

// Removes for good the rows of the user's observed tables soft-deleted
// before every synchronisation partner has seen them.
class TTaskFsm::DbEntryCleaner : public TDatabaseMgr::DbTableVisitor
{
public:
    DbEntryCleaner(const std::string& userId, TDatabaseMgr& databases);
    void visit(const TDatabase::TableSchema& schema) override;

private:
    std::string _userId;
    // Held by reference: the database manager must outlive the cleaner, while the user id above is
    // a copy of its own.
    TDatabaseMgr& _databases;
};
