#pragma once
#include "base/tthrottledline.h"
#include "log/tloggerptr.h"

#include <cstddef>

class TCommandMsgBase;

// What a receiver whose listeners take envelopes only drops unread: the one
// rule of what is junk, and the line that tells of it, at most one WARN a
// period (JunkMessageLogPeriod) showing the first bytes of the latest one,
// escaped, and counting every one since, so that a burst of junk costs a
// line a period. Safe for several threads.
class TLinkJunk
{
public:
    // The most bytes of a message a line shows.
    static constexpr std::size_t ShownBytes = 64;

    explicit TLinkJunk(const TLoggerPtr& logger) : _logger(logger) {}

    // Why a message (its text up to its first NUL within length) is junk, or
    // null: "empty"; "no XML" when, past a byte-order mark and white space,
    // it does not begin with '<', or when parsed into message it does not
    // parse; "no message envelope" when its root is not "TMsg". Without
    // message only what needs no parse is judged.
    static const char* judge(const char* bytes, std::size_t length, TCommandMsgBase* message = nullptr);

    // True, and told in the line, when judge finds the message junk.
    bool drop(const char* bytes, std::size_t length, TCommandMsgBase* message = nullptr);

private:
    const TLoggerPtr _logger;
    TThrottledLine _line{TTimings::JunkMessageLogPeriod, {"message", "dropped"}};
};
