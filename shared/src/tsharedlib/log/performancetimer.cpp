/*
 * Sends timing texts to log4cxx at INFO, dropping them until init has run.
 */
#include "log/performancetimer.h"

void PerformanceTimer::init()
{
    _logger = getLogger("Zorbel.Performance");
    // Set last: a thread that reads true then also sees the logger assigned above.
    _enabled.store(true);
}

void PerformanceTimer::log(const std::string& area, const std::string& text)
{
    if (!_enabled.load())
        return;
    TLoggerPtr logger = area.empty() ? _logger : getLogger("Zorbel.Performance." + area);
    LOG4CXX_INFO(logger, text);
}

PerformanceTimer& getPerformanceTimers()
{
    static PerformanceTimer timer;
    return timer;
}
