#pragma once
#include "base/ttimings.h"
#include "log/tloggerptr.h"

#include <log4cxx/level.h>

#include <string>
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
        this->setLifeLines(_logger, log4cxx::Level::getDebug(), "thread started", "thread exited");
    }

protected:
    // Never waits on the thread itself: it is ending on its own.
    void awaitExit() override
    {
        if (!this->onOwnThread()) {
            while (this->isRunning()) {
                this->waitForExit(TTimings::get(TTimings::AddinThreadExitWait));
                LOG4CXX_DEBUG(_logger, "waiting for exit");
            }
        }
        LOG4CXX_DEBUG(_logger, "done waiting for exit");
    }

private:
    TLoggerPtr _logger;
};

}
