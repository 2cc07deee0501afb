#pragma once
#include "base/tthrottledline.h"
#include "command/tifcommand.h"

#include <log4cxx/level.h>

#include <string>
#include <vector>

// The tree node "Session" of a command server: while a request is looked up,
// the segment after it must be an open session of the runtime root's session
// manager, or nothing below is found (the request is answered as a path
// without a command). A refused id is logged by its length only: a session
// id is a secret, a wrong one too (a near miss shows most of a valid one);
// and at most once a period, with the count since the last line, as anyone
// who reaches the port can send them.
class TSessionNode : public TIfCommand::Node
{
public:
    TSessionNode(const TLoggerPtr& logger, const log4cxx::LevelPtr& level);
    Node* find(const std::vector<std::string>& segments, std::size_t position, bool create) override;

private:
    TLoggerPtr _refusals;
    log4cxx::LevelPtr _level;
    // A line for one refusal alone names no count; locks itself.
    TThrottledLine _refused{TTimings::HttpRefusalLogPeriod, {nullptr, nullptr, false}};
};
