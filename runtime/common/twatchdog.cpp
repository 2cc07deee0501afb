/*
 * Counts down long operations in units of checks rather than by the clock. Threads register and
 * unregister tasks while the watchdog's own thread runs check() once per period, and _lock guards
 * the shared task list. A task that uses up its checks is logged and raises the assertion.
 */
#include "common/twatchdog.h"

#include "base/tlockguard.h"
#include "base/ttimings.h"
#include "log/tassert.h"

#include <functional>
#include <sstream>

TWatchdog& TWatchdog::instance()
{
    // Never destroyed: its thread may run until the process ends.
    static TWatchdog* watchdog = new TWatchdog(TTimings::get(TTimings::WatchdogPeriod));
    return *watchdog;
}

// A period of at least 1 keeps the division in registerTask() valid.
TWatchdog::TWatchdog(int64_t period)
    : TThread("watchdog"), _logger(getLogger("Zorbel.RT.WATCH")), _period(period > 0 ? period : 1)
{
}

TWatchdog::~TWatchdog() noexcept(false)
{
    // Stopping belongs here, not in the base class: run() uses members that are gone once this
    // destructor has ended.
    stop();
}

void TWatchdog::registerTask(const std::string& name, int64_t timeout)
{
    std::unique_ptr<Task> task(new Task);
    task->name = name;
    // The division rounds down: a time-out of 5000000 with a period of 2000000 gives 2 checks. The
    // result is held between 1 and INT32_MAX.
    const int64_t limit = timeout / _period;
    task->limit = limit < 1 ? 1 : (limit > INT32_MAX ? INT32_MAX : static_cast<int32_t>(limit));
    task->count = 0;
    task->thread = std::this_thread::get_id();
    TLockGuard guard(_lock);
    _tasks.push_back(std::move(task));
}

void TWatchdog::unregisterTask(const std::string& name)
{
    TLockGuard guard(_lock);
    for (auto it = _tasks.begin(); it != _tasks.end(); ++it) {
        // One entry goes per call, so two registrations under one name need two calls.
        if ((*it)->name == name) {
            _tasks.erase(it);
            return;
        }
    }
}

std::size_t TWatchdog::taskCount()
{
    TLockGuard guard(_lock);
    return _tasks.size();
}

void TWatchdog::check()
{
    TLockGuard guard(_lock);
    const TTimestamp now;
    for (const std::unique_ptr<Task>& task : _tasks) {
        // With a limit of 2, the first two checks raise the count to 2 and the third reports the
        // task.
        if (task->count < task->limit) {
            ++task->count;
            continue;
        }
        std::ostringstream thread;
        thread << std::hash<std::thread::id>()(task->thread);
        LOG4CXX_FATAL(_logger, "Task " << task->name << " started by thread " << thread.str()
                      << " on " << task->start.toString(0) << " has expired.");
        LOG4CXX_FATAL(_logger, "Now is: " << now.toString(0));
        LOG4CXX_FATAL(_logger, "running tasks: ");
        for (const std::unique_ptr<Task>& running : _tasks)
            LOG4CXX_FATAL(_logger, "task " << running->name);
        const bool taskWatchdogExpired = true;
        TASSERT(_logger, ! taskWatchdogExpired);
    }
}

void TWatchdog::run()
{
    check();
    if (enabled())
        condition().timedWait(_period);
}
