/*
 * Runs the recurring pool task that polls each group's pipe and checks its time-out. A run works
 * on a copy of the group list taken under the manager lock, then queues the next run. Adding a
 * group and switching all of them follow the same pattern: change the list or flag under the lock,
 * call the groups after it.
 */
#include "p2p/tbuddygroupmgr.h"

#include "base/threadpool.h"
#include "base/tlockguard.h"
#include "base/ttimings.h"
#include "common/watchdogscope.h"
#include "p2p/tbuddygroup.h"

#include <apr_time.h>

#include <algorithm>

TBuddyGroupMgr::TBuddyGroupMgr() : _logger(getLogger("Zorbel.RT.GPMGR")) {}

TBuddyGroupMgr::~TBuddyGroupMgr() = default;

std::shared_ptr<TBuddyGroupMgr> TBuddyGroupMgr::create()
{
    // _self has to be set before schedule() is called, because schedule() queues nothing when it
    // cannot lock it.
    std::shared_ptr<TBuddyGroupMgr> made(new TBuddyGroupMgr());
    made->_self = made;
    made->schedule(TTimings::get(TTimings::BuddyGroupMgrFirstRun));
    return made;
}

// The groups are started, stopped and visited outside the manager lock: they
// call the binding, whose locks come before the manager's.

void TBuddyGroupMgr::addGroup(const std::shared_ptr<TBuddyGroup>& group)
{
    bool started = false;
    {
        TLockGuard guard(_lock);
        _groups.push_back(group);
        // Read under the same lock as the insertion: a concurrent startAll() either finds the
        // group in its copy or has already set the flag seen here, so the start is neither missed
        // nor doubled.
        started = _started;
    }
    if (started)
        group->start();
}

void TBuddyGroupMgr::removeGroup(const std::shared_ptr<TBuddyGroup>& group)
{
    TLockGuard guard(_lock);
    auto found = std::find(_groups.begin(), _groups.end(), group);
    if (found != _groups.end())
        _groups.erase(found);
}

void TBuddyGroupMgr::startAll()
{
    switchAll(true);
}

void TBuddyGroupMgr::stopAll()
{
    switchAll(false);
}

void TBuddyGroupMgr::switchAll(bool start)
{
    std::vector<std::shared_ptr<TBuddyGroup>> groups;
    {
        TLockGuard guard(_lock);
        groups = _groups;
        _started = start;
    }
    for (const auto& group : groups) {
        if (start)
            group->start();
        else
            group->stop();
    }
}

void TBuddyGroupMgr::shutdown()
{
    {
        TLockGuard guard(_lock);
        // Cleared under the lock that schedule() takes, so a run that is just ending cannot queue
        // a new task after RemoveTasks.
        _reschedule = false;
        ThreadPool::GetInstance()->RemoveTasks(this);
    }
    // Blocks until a visit in progress ends; a run that begins later finds _reschedule false and
    // copies no groups. It must not be reached from within a visit, whose thread already holds
    // this mutex.
    std::lock_guard<std::mutex> running(_runMutex);
}

bool TBuddyGroupMgr::isStarted()
{
    TLockGuard guard(_lock);
    return _started;
}

void TBuddyGroupMgr::loop()
{
    std::unique_lock<std::mutex> running(_runMutex);
    std::vector<std::shared_ptr<TBuddyGroup>> groups;
    {
        TLockGuard guard(_lock);
        if (_started && _reschedule)
            groups = _groups;
    }
    if (!groups.empty()) {
        const apr_time_t now = apr_time_now();
        WatchdogScope scope("Zorbel.P2P.ThreadPool", "TBuddyGroupMgr::Loop",
                            TTimings::get(TTimings::BuddyGroupMgrRunLimit));
        for (const auto& group : groups) {
            // The pipe goes first, so that a waiting heartbeat can renew a follower's deadline
            // before it is checked.
            group->pollPipe();
            group->checkTimeout(now);
        }
    }
    // The run's references go before shutdown can return: a group its owner
    // let go meanwhile ends here, not after the owner has torn down what
    // the group's stop calls.
    groups.clear();
    running.unlock();
    schedule(TTimings::get(TTimings::BuddyGroupMgrPeriod));
}

void TBuddyGroupMgr::schedule(int64_t delay)
{
    TLockGuard guard(_lock);
    std::shared_ptr<TBuddyGroupMgr> self = _self.lock();
    if (!_reschedule || !self)
        return;
    // The delay counts from the end of the run, so a slow run pushes the next one back instead of
    // overlapping it.
    ThreadPool::GetInstance()->AddTask(ThreadPoolTask(127, apr_time_now() + delay, self, nullptr));
}
