#pragma once
#include "log/tloggerptr.h"

#include <atomic>
#include <string>

// The timing logger: INFO lines on "Zorbel.Performance" (or
// "Zorbel.Performance.<area>"), inert until init.
class PerformanceTimer
{
public:
    void init();
    void log(const std::string& area, const std::string& text);
    void log(const std::string& text) { log(std::string(), text); }
    bool enabled() const { return _enabled.load(); }

private:
    TLoggerPtr _logger;
    std::atomic<bool> _enabled{false};
};

PerformanceTimer& getPerformanceTimers();
