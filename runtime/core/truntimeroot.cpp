#include "core/truntimeroot.h"

#include "base/threadpool.h"
#include "base/tlockguard.h"
#include "base/tpath.h"
#include "base/ttimestamp.h"
#include "base/ttimings.h"
#include "base/tuitimestamp.h"
#include "common/truntimesettings.h"
#include "common/twatchdog.h"
#include "core/tifbuddymgr.h"
#include "core/tlogger.h"
#include "database/txmldbadapter.h"
#include "platform/tdynamiclibrary.h"
#include "xml/txmlparsermodule.h"

#include <algorithm>
#include <atomic>
#include <cstdlib>

TRuntimeRoot& TRuntimeRoot::instance()
{
    // Never destroyed: threads of the runtime may use it until the process ends.
    static TRuntimeRoot* root = new TRuntimeRoot();
    return *root;
}

TRuntimeRoot::TRuntimeRoot() : _logger(getLogger("Zorbel.RT")), _seams(std::make_shared<TRuntimeSeams>()) {}

// The root is never destroyed, but static objects that the threads it started
// use are. Asked again after each context is up, so that the stop runs before
// the destruction of every static object made so far; only its first run acts.
void TRuntimeRoot::stopAtExit()
{
    std::atexit([] {
        static std::atomic<bool> done{false};
        if (done.exchange(true))
            return;
        TRuntimeRoot& root = instance();
        root.stop();
        root.terminate();
    });
}

void TRuntimeRoot::setSeams(const std::shared_ptr<TRuntimeSeams>& seams)
{
    TLockGuard guard(_memberLock);
    _seams = seams ? seams : std::make_shared<TRuntimeSeams>();
}

TRuntimeSeams& TRuntimeRoot::getSeams()
{
    TLockGuard guard(_memberLock);
    return *_seams;
}

TAccountMgr& TRuntimeRoot::getAccountMgr()
{
    TLockGuard guard(_memberLock);
    if (!_accountMgr) {
        _accountMgr.reset(new TAccountMgr());
        _accountMgr->setFreeBusyUrl([](const std::string& userId) {
            return TRuntimeRoot::instance().getSeams().freeBusyUrl(userId);
        });
        // A removed account's sessions end with it.
        _accountMgr->setRemovalListener([](const std::string& userId) {
            TRuntimeRoot::instance().getSessionMgr().endSessionsOf(userId);
        });
    }
    return *_accountMgr;
}

SessionMgr& TRuntimeRoot::getSessionMgr()
{
    TLockGuard guard(_memberLock);
    if (!_sessionMgr)
        _sessionMgr.reset(new SessionMgr(getAccountMgr()));
    return *_sessionMgr;
}

std::shared_ptr<TModule> TRuntimeRoot::getWebClient()
{
    TLockGuard guard(_memberLock);
    if (!_webClient)
        _webClient = _seams->makeWebClient();
    return _webClient;
}

std::shared_ptr<TModule> TRuntimeRoot::getAddinServer()
{
    TLockGuard guard(_memberLock);
    if (!_addinServer)
        _addinServer = _seams->makeAddinServer();
    return _addinServer;
}

TDatabaseMgr& TRuntimeRoot::getDatabaseMgr()
{
    TLockGuard guard(_memberLock);
    if (!_databaseMgr) {
        _databaseMgr.reset(new TDatabaseMgr());
        TXMLDbAdapter::getRegistry().setDbMgr(_databaseMgr.get());
    }
    return *_databaseMgr;
}

bool TRuntimeRoot::isUserId(const std::string& userId)
{
    return userId != "Error" && TDatabaseMgr::isValidName(userId);
}

TUserContext* TRuntimeRoot::findContext(const std::string& userId)
{
    for (const auto& context : _contexts)
        if (context->getUserId() == userId)
            return context.get();
    return nullptr;
}

TUserContext* TRuntimeRoot::getUserContext(const std::string& userId)
{
    if (!isUserId(userId)) {
        LOG4CXX_WARN(_logger, "no user context for the id \"" << userId << "\"");
        return nullptr;
    }
    TLockGuard guard(_contextLock);
    if (TUserContext* context = findContext(userId))
        return context;
    // A thread still at work while the runtime stops (a task state machine
    // ending its last event, a peer's message) would bring the account up a
    // second time.
    if (_stopping) {
        LOG4CXX_DEBUG(_logger, "no user context made for " << userId << ": the runtime stops");
        return nullptr;
    }
    _contexts.emplace_back(new TUserContext(userId, getSeams()));
    TUserContext* context = _contexts.back().get();
    for (const auto& library : getFeatureLibraries())
        if (LoadableDLL::LoadModules load = library->getLoadUserModules())
            load(context->getModules());
    context->init();
    context->start();
    stopAtExit();
    return context;
}

TTaskbarClient* TRuntimeRoot::getTaskbarClient(const std::string& userId)
{
    TUserContext* context = getUserContext(userId);
    return context ? &context->getTaskbarClient() : nullptr;
}

TTaskFsm* TRuntimeRoot::getTaskFsm(const std::string& userId)
{
    TUserContext* context = getUserContext(userId);
    return context ? context->getTaskFsm() : nullptr;
}

std::shared_ptr<TIfBuddyMgr> TRuntimeRoot::getBuddyMgr(const std::string& userId)
{
    TUserContext* context = getUserContext(userId);
    return context ? context->getBuddyMgr() : nullptr;
}

std::shared_ptr<TUserSearchThread> TRuntimeRoot::getUserSearchThread(const std::string& userId)
{
    TUserContext* context = getUserContext(userId);
    return context ? context->getUserSearchThread() : nullptr;
}

std::size_t TRuntimeRoot::getUserContextCount()
{
    TLockGuard guard(_contextLock);
    return _contexts.size();
}

void TRuntimeRoot::setUiCallback(const std::shared_ptr<MailClientWatcher>& watcher)
{
    getSeams().setMailClientWatcher(watcher);
}

void TRuntimeRoot::shutdownAddinLink()
{
    if (addinGoodbyePending())
        return;
    std::shared_future<void> goodbye = getSeams().shutdownAddinLink();
    TLockGuard guard(_memberLock);
    _goodbye = goodbye;
    _goodbyeSent = std::chrono::steady_clock::now();
}

bool TRuntimeRoot::addinGoodbyePending()
{
    std::shared_future<void> goodbye;
    std::chrono::steady_clock::time_point sent;
    {
        TLockGuard guard(_memberLock);
        goodbye = _goodbye;
        sent = _goodbyeSent;
    }
    if (!goodbye.valid() || goodbye.wait_for(std::chrono::seconds(0)) == std::future_status::ready)
        return false;
    // Behind a command in flight, its own time-out may start late: the wait
    // for it does not.
    const auto timeout = std::chrono::microseconds(TTimings::get(TTimings::AddinCommandTimeout));
    return std::chrono::steady_clock::now() - sent < timeout && getSeams().isAddinPresent();
}

void TRuntimeRoot::awaitAddinGoodbye()
{
    std::shared_future<void> goodbye;
    {
        TLockGuard guard(_memberLock);
        goodbye = _goodbye;
    }
    // Woken by the answer; the steps only notice an add-in that went away.
    const auto step = std::chrono::microseconds(TTimings::get(TTimings::ExitGoodbyeCheckStep));
    while (addinGoodbyePending())
        goodbye.wait_for(step);
}

void TRuntimeRoot::setExitHandler(const std::function<void()>& handler)
{
    TLockGuard guard(_memberLock);
    _exitHandler = handler;
}

void TRuntimeRoot::requestExit()
{
    std::function<void()> handler;
    {
        TLockGuard guard(_memberLock);
        handler = _exitHandler;
    }
    if (handler)
        handler();
}

std::string TRuntimeRoot::getFeatureFolder() const
{
    if (!_featureFolder.empty())
        return _featureFolder;
    const std::string program = TDynamicLibrary::programFolder();
    return program.empty() ? std::string() : program + "/featureDlls";
}

std::vector<std::shared_ptr<LoadableDLL>>& TRuntimeRoot::getFeatureLibraries()
{
    TLockGuard guard(_memberLock);
    if (!_libraries) {
        _libraries.reset(new std::vector<std::shared_ptr<LoadableDLL>>());
        const std::string folder = getFeatureFolder();
        std::vector<std::string> names;
        if (!folder.empty())
            TPath(folder).listDirectory(names);
        // Shared objects only, in a fixed order.
        std::sort(names.begin(), names.end());
        for (const std::string& name : names) {
            if (name.size() < 4 || name.compare(name.size() - 3, 3, ".so") != 0)
                continue;
            auto library = std::make_shared<LoadableDLL>(folder + "/" + name);
            if (!library->isLoaded())
                LOG4CXX_WARN(_logger, "feature library " << library->getPath() << " not loaded: "
                                                         << library->getError());
            _libraries->push_back(library);
        }
    }
    return *_libraries;
}

namespace {
// The simulation mode runs without a watchdog: its scopes register, nothing checks them.
bool watched()
{
    return TRuntimeSettings::runtimeMode() != 1;
}
}

bool TRuntimeRoot::init()
{
    if (watched())
        TWatchdog::instance();
    updateUITimestampFile(TTimestamp());
    TRuntimeSeams& seams = getSeams();
    _modules.add(seams.makePeerBinding());
    _modules.add(TLogger::module());
    _modules.add(std::make_shared<TXMLParserModule>());
    _modules.add(getAddinServer());
    _modules.add(seams.makeUiServer());
    _modules.add(getWebClient());
    for (const auto& library : getFeatureLibraries())
        if (LoadableDLL::LoadModules load = library->getLoadSystemModules())
            load(_modules);
    return _modules.initializeAll();
}

bool TRuntimeRoot::start()
{
    std::lock_guard<std::recursive_mutex> lifecycle(_lifecycleMutex);
    if (_stopping) {
        LOG4CXX_INFO(_logger, "the runtime is not started: it stops");
        return false;
    }
    std::vector<std::string> ids;
    getAccountMgr().listUsers(ids);
    {
        TLockGuard guard(_contextLock);
        std::vector<std::string> made;
        for (const std::string& id : ids) {
            if (!isUserId(id) || findContext(id))
                continue;
            _contexts.emplace_back(new TUserContext(id, getSeams()));
            made.push_back(id);
        }
        for (const std::string& id : made) {
            TUserContext* context = findContext(id);
            context->init();
            context->start();
        }
    }
    _modules.startAll();
    getSeams().getLocalPeerIdText();
    if (watched())
        TWatchdog::instance().start();
    stopAtExit();
    return true;
}

// In reverse order of start: the runtime modules (no more requests), then
// the users' contexts, last made first. A context is stopped outside the
// list's lock and while the list still holds it: its threads may still ask
// the root for it while they end, and find it rather than a new one.
void TRuntimeRoot::beginStop()
{
    bool first = false;
    {
        TLockGuard guard(_contextLock);
        first = !_stopping.exchange(true);
    }
    // Outside the lock: what the seams wait for may ask for a context.
    getSeams().beginStop();
    if (first)
        LOG4CXX_INFO(_logger, "the runtime stops");
}

void TRuntimeRoot::stop()
{
    std::lock_guard<std::recursive_mutex> lifecycle(_lifecycleMutex);
    beginStop();
    std::vector<TUserContext*> stopping;
    {
        TLockGuard guard(_contextLock);
        for (const auto& context : _contexts)
            stopping.push_back(context.get());
    }
    _modules.stopAll();
    for (auto context = stopping.rbegin(); context != stopping.rend(); ++context)
        (*context)->stop();
    // Its threads send what the modules and contexts gave it until now; none
    // may run on into the end (the XML parser's clean-up).
    getSeams().stopAddinLink();
    std::vector<std::unique_ptr<TUserContext>> contexts;
    {
        TLockGuard guard(_contextLock);
        contexts.swap(_contexts);
    }
    while (!contexts.empty())
        contexts.pop_back();
}

// Nothing of the shared pool runs once this returns: its queue is dropped
// and its workers joined.
void TRuntimeRoot::terminate()
{
    ThreadPool::GetInstance()->Stop();
    _modules.terminateAll();
    TWatchdog::instance().stop();
}
