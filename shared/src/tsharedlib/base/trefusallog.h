#pragma once
#include "base/tthrottledcount.h"
#include "log/tloggerptr.h"

#include <string>

// The line a receiver writes for the connections (or requests) it refuses:
// at most one WARN a period (HttpRefusalLogPeriod unless told), naming the
// latest refusal and counting every one since the last line, so that a
// flood of them costs a line a period, not a line each. Safe for several
// threads.
class TRefusalLog
{
public:
    // what: the refused thing's name, counted in the line ("connection").
    explicit TRefusalLog(const TLoggerPtr& logger, const char* what = "connection",
                         TTimings::Name period = TTimings::HttpRefusalLogPeriod)
        : _logger(logger), _what(what), _count(period)
    {
    }

    // what: the refusal in words, as the line begins.
    void refused(const std::string& what);

private:
    const TLoggerPtr _logger;
    const std::string _what;
    TThrottledCount _count;  // locks itself
};
