/*
 * Walks through a user's contacts in pages and passes them to the installed query service, one
 * page per pool run. start resets the offset and schedules a run; ThreadPoolCallback does the run
 * and schedules the next one after the pause that runOnce answers. Offset, enabled flag and
 * execution guard are shared between callers and pool threads under _lock. Nothing sets _enabled
 * again, so a search that was stopped stays stopped.
 */
#include "core/tusersearchthread.h"

#include "base/threadpool.h"
#include "base/tlockguard.h"
#include "base/ttimings.h"
#include "core/tuserqueryservice.h"
#include "database/tdatabase.h"
#include "tables/tcontacttable.h"
#include "xml/tcontactlist.h"
#include "xml/tserialxml.h"

#include <apr_time.h>

#include <mutex>

namespace {
std::mutex& serviceMutex()
{
    // Built at the first call, so install also works during static initialisation of other code.
    static std::mutex instance;
    return instance;
}
std::shared_ptr<TUserQueryService>& installed()
{
    static std::shared_ptr<TUserQueryService> instance;
    return instance;
}
}

void TUserQueryService::install(std::shared_ptr<TUserQueryService> service)
{
    std::lock_guard<std::mutex> guard(serviceMutex());
    installed() = std::move(service);
}

std::shared_ptr<TUserQueryService> TUserQueryService::get()
{
    std::lock_guard<std::mutex> guard(serviceMutex());
    // Returns a shared copy, so a service replaced during a query lives until that query call has
    // returned.
    return installed();
}

std::shared_ptr<TUserSearchThread> TUserSearchThread::create(const std::string& userId)
{
    std::shared_ptr<TUserSearchThread> search(new TUserSearchThread(userId));
    // A weak reference, since a shared one would keep the object alive for ever. schedule does
    // nothing until it is set.
    search->_self = search;
    return search;
}

TUserSearchThread::TUserSearchThread(const std::string& userId)
    : _logger(getLogger("Zorbel.RT.SRH")), _userId(userId),
      _guard(std::make_shared<ThreadPoolTask::SingleExecutionController>())
{
}

TUserSearchThread::~TUserSearchThread() = default;

void TUserSearchThread::start()
{
    TLockGuard guard(_lock);
    _offset = 0;
    // schedule locks _lock again on this thread, so the lock must be re-entrant; holding it keeps
    // the reset offset and the new task together.
    schedule(apr_time_now());
}

void TUserSearchThread::stop()
{
    TLockGuard guard(_lock);
    // Cleared before the tasks are removed, under the same lock as schedule: a competing schedule
    // has either queued its task already or finds the search disabled.
    _enabled = false;
    ThreadPool::GetInstance()->RemoveTasks(this);
}

int32_t TUserSearchThread::getOffset()
{
    TLockGuard guard(_lock);
    return _offset;
}

bool TUserSearchThread::isEnabled()
{
    TLockGuard guard(_lock);
    return _enabled;
}

void TUserSearchThread::schedule(int64_t when)
{
    TLockGuard guard(_lock);
    std::shared_ptr<TUserSearchThread> self = _self.lock();
    if (!_enabled || !self)
        return;
    ThreadPoolTask task(127, when, self, nullptr);
    // A guard that is neither running nor finished stays in place, so the new task shares it with
    // one still waiting.
    if (_guard->IsRunning() != ThreadPoolTask::SingleExecutionController::Running) {
        // A finished guard cannot run another task: every new run gets its own.
        if (_guard->IsRunning() == ThreadPoolTask::SingleExecutionController::Finished)
            _guard = std::make_shared<ThreadPoolTask::SingleExecutionController>();
        task.SetSingleExecutionController(_guard);
        ThreadPool::GetInstance()->AddTask(task);
        return;
    }
    // The run in progress posts its successor when it ends.
    ThreadPoolTask::ControllerPtr running = _guard;
    // Becomes the current guard at once, so a further schedule call during this run meets the
    // successor's guard and not the running one.
    _guard = std::make_shared<ThreadPoolTask::SingleExecutionController>();
    task.SetSingleExecutionController(_guard);
    running->Schedule(std::make_shared<ThreadPoolQueuedTask>(task));
}

void TUserSearchThread::ThreadPoolCallback()
{
    // A successor held back by the last run may still come after stop.
    if (!isEnabled())
        return;
    const int64_t pause = runOnce();
    schedule(apr_time_now() + pause);
}

int64_t TUserSearchThread::runOnce()
{
    const int64_t now = apr_time_now();
    const int64_t refresh = TTimings::get(TTimings::UserSearchRefreshPeriod);
    if (now >= _nextRefresh) {
        LOG4CXX_DEBUG(_logger, "refreshing list of undiscovered users.");
        _nextRefresh = now + refresh;
    }
    TContactList page;
    {
        TLockGuard guard(_lock);
        TDatabase::Query query;
        // Both ends count: offset 0 reads rows 0 to 99, the next run 100 to 199. With 250 contacts
        // the third page holds 50 and the fourth is empty, which ends the pass.
        query.setRange(_offset, _offset + kPageSize - 1);
        TContactTable::DbEntries rows(_userId, query);
        TSerialXML::load(rows, page);
        _offset += kPageSize;
    }
    if (page.empty())
        return refresh + TTimings::scaled(1000);
    // Asked with _lock released, so a slow service does not hold up stop or getOffset.
    if (std::shared_ptr<TUserQueryService> service = TUserQueryService::get())
        service->queryUsers(_userId, page);
    else
        LOG4CXX_WARN(_logger, "no web service to ask about " << page.size() << " contacts");
    return TTimings::get(TTimings::UserSearchPagePause);
}
