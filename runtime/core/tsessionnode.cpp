/*
 * Guards the command tree below "Session": a request's lookup goes on only if the session manager
 * accepts the id in its path, and otherwise ends in null with a throttled log line.
 */
#include "core/tsessionnode.h"

#include "core/truntimeroot.h"

TSessionNode::TSessionNode(const TLoggerPtr& logger, const log4cxx::LevelPtr& level)
    : Node("Session"), _refusals(logger), _level(level)
{
}

TIfCommand::Node* TSessionNode::find(const std::vector<std::string>& segments, std::size_t position, bool create)
{
    // With create set the path is being built, not requested, so no session is checked.
    if (create)
        return Node::find(segments, position, create);
    // Skips one empty segment: for {"", "abc"} at position 0, "abc" is checked. A second empty one
    // would be checked as the id itself.
    if (position < segments.size() && segments[position].empty())
        ++position;
    if (position >= segments.size())
        return nullptr;
    const std::string& session = segments[position];
    if (TRuntimeRoot::instance().getSessionMgr().isValidSession(session))
        return Node::find(segments, position, create);
    _refused.note([&](const TThrottledLine::Since& since) {
        LOG4CXX_LOG(_refusals, _level, "invalid session *** (length " << session.size() << ")" << since);
    });
    return nullptr;
}
