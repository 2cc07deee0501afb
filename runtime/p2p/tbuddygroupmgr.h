#pragma once
#include "base/threadpoolcallbackinterface.h"
#include "base/tlock.h"
#include "log/tloggerptr.h"

#include <memory>
#include <mutex>
#include <vector>

class TBuddyGroup;

// Drives one local user's buddy groups: a recurring task of the runtime's
// shared pool lets each group's pipe hand over a message and each group
// time out. The groups belong to the local user; the manager only visits them.
class TBuddyGroupMgr : public ThreadPoolCallbackInterface
{
public:
    // Made through create, so that its pool task can hold it.
    static std::shared_ptr<TBuddyGroupMgr> create();
    ~TBuddyGroupMgr() override;

    void addGroup(const std::shared_ptr<TBuddyGroup>& group);
    void removeGroup(const std::shared_ptr<TBuddyGroup>& group);
    void startAll();
    void stopAll();
    // No further run starts, a queued one included; waits for a running one.
    void shutdown();
    bool isStarted();

    void ThreadPoolCallback() override { loop(); }
    void loop();

private:
    TBuddyGroupMgr();
    void schedule(int64_t delay);
    void switchAll(bool start);

    TLock _lock{"buddygroupmgr"};
    // Held by a run while it visits the groups, outside the manager lock.
    std::mutex _runMutex;
    std::vector<std::shared_ptr<TBuddyGroup>> _groups;
    bool _started = false;
    TLoggerPtr _logger;
    bool _reschedule = true;
    std::weak_ptr<TBuddyGroupMgr> _self;
};
