#pragma once
#include "base/tlock.h"
#include "base/tmodulelist.h"
#include "core/ttaskbarclient.h"
#include "core/ttaskfsm.h"
#include "core/tusersearchthread.h"
#include "log/tloggerptr.h"

#include <memory>
#include <string>

class TIfBuddyMgr;
class TRuntimeSeams;

// The runtime of one local user: the user's tables, pending-action factories,
// desktop notification client, free/busy server and task state machine
// (started last by start), background user search and buddy manager.
class TUserContext
{
public:
    TUserContext(const std::string& userId, TRuntimeSeams& seams);
    ~TUserContext();
    TUserContext(const TUserContext&) = delete;
    TUserContext& operator=(const TUserContext&) = delete;

    // Modules, then the user's schemas, adapters and pending-action factories.
    void init();
    // The modules, a short pause, then the task state machine.
    void start();
    void stop();
    void terminate();

    const std::string& getUserId() const { return _userId; }
    // Made and initialised at the first request.
    TTaskbarClient& getTaskbarClient();
    // Made at the first request: the notification client, then "FreeBusy".
    TModuleList& getModules();
    // Made by init; null before.
    TTaskFsm* getTaskFsm();
    // Made at the first request, not yet scheduled; stopped with the context.
    std::shared_ptr<TUserSearchThread> getUserSearchThread();
    // Made by the seams at the first request; null when they make none.
    std::shared_ptr<TIfBuddyMgr> getBuddyMgr();

private:
    void registerSchemas();
    void registerAdapters();

    const std::string _userId;
    TRuntimeSeams& _seams;
    TLock _lock{"UserContext"};
    std::shared_ptr<TTaskbarClient> _taskbarClient;
    std::unique_ptr<TModuleList> _modules;
    std::unique_ptr<TTaskFsm> _taskFsm;
    std::shared_ptr<TUserSearchThread> _userSearch;
    std::shared_ptr<TIfBuddyMgr> _buddyMgr;
    TLoggerPtr _logger;
};
