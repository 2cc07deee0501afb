#pragma once
#include "base/tthrottledline.h"
#include "log/tloggerptr.h"

#include <cstddef>

// The line a receiver writes for the messages it drops unread by its
// listeners (empty, no XML, no envelope): at most one WARN a period
// (JunkMessageLogPeriod), showing the first bytes of the latest one, escaped,
// and counting every one since the last line, so that a burst of them costs
// a line a period, not a line each. Safe for several threads.
class TJunkMessageLog
{
public:
    // The most bytes of a message a line shows.
    static constexpr std::size_t ShownBytes = 64;

    explicit TJunkMessageLog(const TLoggerPtr& logger) : _logger(logger) {}

    // bytes: the message as it came, its NUL included; why: in words, as in
    // "message dropped: <why>".
    void dropped(const char* bytes, std::size_t length, const char* why);

private:
    const TLoggerPtr _logger;
    TThrottledLine _line{TTimings::JunkMessageLogPeriod, {"message", "dropped"}};  // locks itself
};
