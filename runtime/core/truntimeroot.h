#pragma once
#include "base/tlock.h"
#include "base/tmodulelist.h"
#include "core/loadabledll.h"
#include "core/taccountmgr.h"
#include "core/sessionmgr.h"
#include "core/truntimeseams.h"
#include "core/tusercontext.h"
#include "database/tdatabasemgr.h"
#include "log/tloggerptr.h"

#include <atomic>
#include <chrono>
#include <future>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

class MailClientWatcher;
class TIfBuddyMgr;
class TTaskFsm;

// The one object from which the runtime is reached: accounts, browser
// sessions, the database manager, the runtime modules, the feature libraries
// and one context per local user. Made at its first use, never destroyed.
// Members made on demand come into being once even when several threads ask;
// a context is made, initialised and started under one lock, so two requests
// never make two contexts of one user. Once the stop has begun nothing starts
// again: no context is made, and start does nothing.
class TRuntimeRoot
{
public:
    static TRuntimeRoot& instance();

    // The subsystems above the core; before init.
    void setSeams(const std::shared_ptr<TRuntimeSeams>& seams);
    TRuntimeSeams& getSeams();

    TAccountMgr& getAccountMgr();
    SessionMgr& getSessionMgr();
    // Made at the first call and handed to the adapter registry.
    TDatabaseMgr& getDatabaseMgr();
    TModuleList& getModules() { return _modules; }
    // The web-service client ("WEB") and the add-in server ("ADDIN"), made
    // by the seams at the first call; init puts them into the module list.
    std::shared_ptr<TModule> getWebClient();
    std::shared_ptr<TModule> getAddinServer();

    // The context of the user, made, initialised and started when there is
    // none. Null for ids that cannot name a user ("", "Error", ids that are
    // not file names), and once the stop has begun for a user whose context
    // is not (or no longer) held.
    TUserContext* getUserContext(const std::string& userId);
    // Null like getUserContext.
    TTaskbarClient* getTaskbarClient(const std::string& userId);
    // The user's task state machine; null like getUserContext.
    TTaskFsm* getTaskFsm(const std::string& userId);
    // The user's buddy manager; null like getUserContext, or when the seams
    // make none.
    std::shared_ptr<TIfBuddyMgr> getBuddyMgr(const std::string& userId);
    // The user's contact search; null like getUserContext.
    std::shared_ptr<TUserSearchThread> getUserSearchThread(const std::string& userId);
    std::size_t getUserContextCount();

    void setUiCallback(const std::shared_ptr<MailClientWatcher>& watcher);
    void setInitFlag(bool flag) { _initFlag = flag; }
    bool getInitFlag() const { return _initFlag; }
    // Sends the add-in its goodbye and tells the mail-client watcher that the
    // runtime shuts down; while a goodbye still waits for the add-in, no
    // second one is sent.
    void shutdownAddinLink();
    // The last goodbye waits for the add-in: neither answered nor given up,
    // its time-out not over, and the add-in still runs.
    bool addinGoodbyePending();
    // Returns once no goodbye is pending: at once without an add-in.
    void awaitAddinGoodbye();

    // The desktop shell's exit command; "/Exit" asks for it.
    void setExitHandler(const std::function<void()>& handler);
    void requestExit();

    // Where the feature libraries are looked for: "featureDlls" beside the
    // program unless set.
    void setFeatureFolder(const std::string& folder) { _featureFolder = folder; }
    std::string getFeatureFolder() const;
    std::vector<std::shared_ptr<LoadableDLL>>& getFeatureLibraries();

    bool init();
    // False, nothing started, once the stop has begun.
    bool start();
    // The stop's first step, taken alone by an exit that has more to do
    // first (the add-in's goodbye): from now on nothing of the runtime
    // starts again, while what runs goes on. Returns once the parts whose
    // start was under way have started.
    void beginStop();
    // Begins the stop, then stops what start started, in reverse order, ends
    // every user context and the add-in link's threads. Waits for a start in
    // progress on another thread.
    void stop();
    bool isStopping() const { return _stopping.load(); }
    // Stops the shared thread pool (its workers joined), then the modules.
    void terminate();

    static bool isUserId(const std::string& userId);

private:
    TRuntimeRoot();
    TUserContext* findContext(const std::string& userId);
    static void stopAtExit();

    TLoggerPtr _logger;
    TLock _memberLock{"RuntimeRoot"};
    TLock _contextLock{"UserContexts"};
    // Held by start and stop throughout: a stop waits for a start in progress
    // (recursive: a step that ends the process runs the stop at exit again).
    std::recursive_mutex _lifecycleMutex;
    // Set once, under _contextLock, by the first step of stop.
    std::atomic<bool> _stopping{false};
    std::unique_ptr<TAccountMgr> _accountMgr;
    std::unique_ptr<SessionMgr> _sessionMgr;
    std::shared_ptr<TModule> _webClient;  // guarded by _memberLock; also in _modules once init ran
    TModuleList _modules;
    std::shared_ptr<TModule> _addinServer;  // guarded by _memberLock; also in _modules once init ran
    std::unique_ptr<TDatabaseMgr> _databaseMgr;
    bool _initFlag = false;
    std::vector<std::unique_ptr<TUserContext>> _contexts;
    std::unique_ptr<std::vector<std::shared_ptr<LoadableDLL>>> _libraries;
    std::shared_ptr<TRuntimeSeams> _seams;
    std::string _featureFolder;
    std::function<void()> _exitHandler;
    // The last goodbye's end and when it was sent; guarded by _memberLock.
    std::shared_future<void> _goodbye;
    std::chrono::steady_clock::time_point _goodbyeSent;
};
