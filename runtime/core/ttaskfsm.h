#pragma once
#include "base/tfsm.h"
#include "base/tmboxthread.h"
#include "base/ttimestamp.h"
#include "log/tloggerptr.h"
#include "xml/txmldoc.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

class TAccountMgr;
class TLocalUser;
class TPendingAction;
class TTaskWebService;

// The per-account task state machine: states created by number, moved by
// events posted from other parts of the runtime and handled one at a time
// on the machine's own mailbox thread "runtime", and by the time-out of the
// current state, checked after every event and at least once a minute.
class TTaskFsm : public TFsm
{
public:
    class TaskEvent;
    class UserSigninEvent;
    class UpgradeUserResponseEvent;
    class ServerHelloResponseEvent;
    class AccessRequestEvent;
    class TaskState;
    class TaskThread;
    class Environment;
    class ChangeStateEvent;
    class DownloadDoneEvent;
    class UnregisteredState;
    class ServerRegister;
    class FirewallBlockedState;
    class RegistrationOrLoginFailedState;
    class SignInUserState;
    class GetProfileState;
    class ValidateRegistrationState;
    class RenewRegistrationState;
    class LaunchingCalendar;
    class ManualCalendarLaunch;
    class LaunchCalendarFailed;
    class InitializeCalendar;
    class UpgradePromptState;
    class DownloadProgressState;
    class InstallPromptState;
    class ServerHelloState;
    class WaitForConnectState;
    class ConnectedState;
    class DbEntryCleaner;

    enum EventCode {
        EVENT_USER_REGISTERED = 0,
        EVENT_USER_LOGIN = 1,
        EVENT_SERVER_OK = 2,
        EVENT_SERVER_FAIL = 3,
        EVENT_SERVER_AUTH_FAIL = 4,
        EVENT_CALENDAR_INIT_COMPLETE = 5,
        EVENT_USER_UPGRADE_RSP = 6,
        EVENT_SERVER_HELLO_RSP = 7,
        EVENT_INCOMING_REQUEST = 8,
        EVENT_INCOMING_REQUEST_ACK = 9,
        EVENT_NETWORK_DISCONNECT = 10,
        EVENT_TIMEOUT = 11,
        // Asked by other threads (browser, tester): a state change made on
        // the machine's own thread.
        EVENT_CHANGE_STATE = 12,
        // The upgrade download's thread reports its outcome.
        EVENT_DOWNLOAD_DONE = 13,
    };
    enum StateNumber {
        UNREGISTERED = 0, SERVER_REGISTRATION = 1, FIREWALL_ERROR = 2,
        REGISTRATION_OR_LOGIN_FAIL = 3, SERVER_SIGNIN = 4, GETTING_PROFILE_FROM_SERVER = 5,
        VALIDATING_REGISTRATION = 6, RENEW_REGISTRATION = 7, LAUNCHING_CALENDAR = 8,
        MANUAL_CALENDAR_LAUNCH = 9, CALENDAR_CHOICE = 10, LAUNCH_CALENDAR_FAILED = 11,
        INITIALIZING_CALENDAR = 12, UPGRADE_PROMPT = 13, DOWNLOAD_PROGRESS = 14,
        INSTALL_PROMPT = 15, GETTING_MAIL = 16, WAITING_FOR_CONNECT = 17, CONNECTED = 18,
        INCOMING = 19,
    };

    // Offline-message records, owned by whoever holds the list.
    using MessageList = std::vector<std::shared_ptr<TXMLDoc>>;
    // Makes the state object of a number (10 is resolved before).
    using StateFactory = std::function<std::unique_ptr<TaskState>(TTaskFsm&, int)>;

    // initialState -1: the machine chooses (chooseInitialState).
    explicit TTaskFsm(const std::string& userId, StateFactory factory = nullptr,
                      int initialState = -1);
    ~TTaskFsm() override;

    void start();
    void stop();
    // Takes the event over; callable from any thread.
    void postEvent(TaskEvent* event);
    void postEvent(std::unique_ptr<TaskEvent> event);
    bool isConnected();
    // Posts a change to target, made only when the current state is one of
    // from (any state when from is empty).
    void requestState(int target, const std::vector<int>& from = {});
    // The state number now current (getStateId), -1 before the first.
    int currentStateId();

    const std::string& getUserId() const { return _userId; }
    TTimestamp getCreationTime() const { return _creationTime; }

    void setProgress(int32_t value) { _progress = value; }
    void setProgressTotal(int32_t value) { _progressTotal = value; }
    void setProgressLabel(const std::string& label);
    int32_t getProgress() const { return _progress; }
    int32_t getProgressTotal() const { return _progressTotal; }
    std::string getProgressLabel() const;

    void setPendingMessages(MessageList messages);
    void takePendingMessages(MessageList& messages);

    // The first state of a new machine; the states of the account decide.
    int chooseInitialState();
    // Handles one event on the task thread.
    void dispatch(TaskEvent& event);
    // The upgrade: fetched and checked on a thread of its own, which posts
    // EVENT_DOWNLOAD_DONE; launched only after its signature verifies again.
    void startDownload();
    void launchUpgrade();
    // The pages' switch that makes the machines treat the network as down.
    static void setAllowedToConnect(bool allowed) { _allowedToConnect = allowed; }
    static bool isAllowedToConnect() { return _allowedToConnect.load(); }
    static void setAddinGreeted(bool greeted) { _addinGreeted = greeted; }
    static bool isAddinGreeted() { return _addinGreeted.load(); }

    // Runs a due time-out; answers the wait until the next one.
    int64_t checkTimeout();
    int64_t getDeadline() const { return _deadline; }
    std::string currentStateName();
    TaskThread& getThread() { return *_thread; }

    // The default time-out of a state number in microseconds, scaled.
    static int64_t defaultTimeout(int type);
    // The name of a state number, as the desktop shell and the pages read it.
    static std::string stateName(int type);

    // What the machines need of the rest of the runtime; one per process.
    static void setEnvironment(std::shared_ptr<Environment> environment);
    static std::shared_ptr<Environment> environment();
    static int getAddinPresence() { return _addinPresence.load(); }

    const TLoggerPtr& logger() const { return _logger; }

protected:
    void onStateChanged(int enteredType) override;
    std::unique_ptr<State> createState(int type) override;
    TaskState* current();

private:
    friend class TaskState;

    const std::string _userId;
    const TTimestamp _creationTime;
    std::unique_ptr<TaskThread> _thread;
    StateFactory _factory;
    MessageList _pending;
    std::atomic<int64_t> _deadline{0};
    std::atomic<int32_t> _progress{0};
    std::atomic<int32_t> _progressTotal{0};
    mutable std::mutex _valuesMutex;
    std::string _progressLabel;
    TLoggerPtr _logger;
    static std::atomic<int> _addinPresence;
    static std::atomic<bool> _allowedToConnect;
    static std::atomic<bool> _addinGreeted;
    std::mutex _downloadMutex;
    std::thread _download;
};

// What the machines need of the rest of the runtime. Each default is the
// least stand-in of a subsystem not built yet: no peer network, no add-in.
class TTaskFsm::Environment
{
public:
    virtual ~Environment() = default;
    // 0 normal, 1 simulation.
    virtual int runtimeMode() { return 0; }
    // Sends the state number to the user's desktop notification client.
    virtual void notifyState(const std::string& userId, int state) {}
    // Whether the add-in is there (1 present, 2 absent); greets it when present.
    virtual int probeAddin(const std::string& userId, const TTimestamp& creationTime) { return 2; }
    // The runtime's "/init" flag.
    virtual bool startFlag() { return false; }
    // The runtime root's account manager.
    virtual TAccountMgr& accounts();
    // The web-service client (never null; the default sends nothing).
    virtual std::shared_ptr<TTaskWebService> webService();

    // The peer network: the local peer id ("" while it has none), the start
    // of a user's network, its stop, and the hand-over of offline messages.
    virtual std::string localPeerIdText() { return std::string(); }
    virtual void startPeerNetwork(const std::string& userId) {}
    virtual void stopPeerNetwork() {}
    // Whether the peer binding is connected.
    virtual bool peerConnected() { return false; }
    // Answers the messages the receiver took; only those may leave the
    // service. Without a receiver none is taken.
    virtual MessageList deliverOfflineMessages(const std::string& userId, const MessageList& messages)
    {
        return MessageList();
    }

    // The mail client's add-in: presence, the client's creation, the mail
    // client's start, greeting and the request of its first upload.
    virtual bool addinPresent() { return false; }
    virtual void ensureAddinClient() {}
    // Asks the mail-client watcher to attach to the mail client or start it.
    virtual void requestMailClient() {}
    virtual void addinHello(const std::string& userId, const TTimestamp& creationTime) {}
    virtual void synchronizeContacts(const std::string& userId, const TTimestamp& creationTime) {}

    virtual bool internetConnected();
    virtual int countUnviewedIncoming(const std::string& userId) { return 0; }
    // The user's pending actions of the group replayed on connection.
    virtual std::vector<std::shared_ptr<TPendingAction>> pendingActions(const std::string& userId);
    // Removes for good the rows soft-deleted before every partner saw them.
    virtual void purgeOldDeletions(const std::string& userId) {}
    // Restarts the user's contact search from its first page.
    virtual void startUserSearch(const std::string& userId) {}
    virtual std::string versionText() { return std::string(); }

    // Where the upgrade is fetched to: a folder only this user can enter.
    virtual std::string upgradeFolder();
    // The publisher's public key (PEM file) the upgrade's signature must verify with.
    virtual std::string upgradePublisherKey();
    // Fetches url into path, reporting the bytes of each piece received;
    // true only when the whole file arrived.
    virtual bool download(const std::string& url, const std::string& path,
                          const std::function<void(int bytes)>& progress);
    // Starts the verified upgrade program and ends this process.
    virtual void runUpgradeProgram(const std::string& path);
};

// The base of every state: handlers that do nothing unless given below.
class TTaskFsm::TaskState : public TFsm::State
{
public:
    TaskState(int type, TTaskFsm& machine) : State(type), _machine(machine) {}

    virtual int getStateId() const { return getType(); }
    std::string getName() const override { return stateName(getStateId()); }
    void onEnter() override { notifyState(getType()); }
    void onExit() override {}
    virtual void onUserRegistered() {}
    virtual void onUserLogin(TaskEvent& event) {}
    virtual void onServerOk() {}
    virtual void onServerFail() {}
    virtual void onServerAuthFail() { _machine.changeState(REGISTRATION_OR_LOGIN_FAIL); }
    virtual void onIncomingRequest(TaskEvent& event) {}
    virtual void onIncomingRequestAck() {}
    virtual void onTimeout() {}
    virtual void onCalendarInitComplete() {}
    virtual void onUserUpgradeResponse(TaskEvent& event) {}
    // Default: the event's offline messages are dropped.
    virtual void onServerHelloResponse(TaskEvent& event);
    virtual void onNetworkDisconnect() {}
    virtual void onDownloadDone(bool succeeded) {}
    virtual int64_t getTimeout() const { return defaultTimeout(getType()); }

    void notifyState(int number);
    // Whether the add-in is there; records a change of presence for the pages.
    bool checkAddin();
    TTaskFsm& machine() const { return _machine; }
    const std::string& userId() const { return _machine.getUserId(); }
    // The user's account handle; null when the account is gone.
    std::shared_ptr<TLocalUser> user() const;

private:
    TTaskFsm& _machine;
};

// The machine's mailbox thread: dispatch, then re-arm for the next deadline.
class TTaskFsm::TaskThread : public TMBoxThread
{
public:
    explicit TaskThread(TTaskFsm& machine);
    ~TaskThread() noexcept(false) override;
    void rearm();

protected:
    void handle(TEvent* event) override;
    void onTimeout() override;

private:
    TTaskFsm& _machine;
};

#include "core/ttaskfsm_events.h"
#include "core/ttaskfsm_states.h"
