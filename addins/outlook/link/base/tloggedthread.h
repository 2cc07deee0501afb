#pragma once
#include "base/ttimings.h"
#include "log/tlogger.h"

#include <atomic>
#include <string>
#include <thread>
#include <utility>

namespace wexmar {

// A shared thread class (TThread or TMBoxThread) as the add-in's: it logs at
// DEBUG on "thr." followed by its name when its thread starts and ends, and
// while a join waits for that end.
template <class Thread>
class TLoggedThread : public Thread
{
public:
    template <class... Arguments>
    explicit TLoggedThread(const std::string& name, Arguments&&... arguments)
        : Thread(name, std::forward<Arguments>(arguments)...), _logger(getLogger("thr." + name))
    {
    }

protected:
    void threadStarted() override
    {
        _threadId.store(std::this_thread::get_id());
        LOG4CXX_DEBUG(_logger, "thread started");
    }
    void threadExited() override { LOG4CXX_DEBUG(_logger, "thread exited"); }
    // Never waits on the thread itself: it is ending on its own.
    void awaitExit() override
    {
        if (_threadId.load() != std::this_thread::get_id()) {
            while (this->isRunning()) {
                this->waitForExit(TTimings::get(TTimings::AddinThreadExitWait));
                LOG4CXX_DEBUG(_logger, "waiting for exit");
            }
        }
        LOG4CXX_DEBUG(_logger, "done waiting for exit");
    }

private:
    TLoggerPtr _logger;
    std::atomic<std::thread::id> _threadId{};
};

}
