#pragma once
// The session user of a verb's noun, with the user's context made so that
// the user's tables are declared.
#include "core/truntimeroot.h"
#include "log/tassert.h"
#include "uisvr/tsvrruntimeui.h"

#include <string>

// "" when the noun is not a session noun (a broken invariant, asserted) or
// the session has no user.
inline std::string sessionUserOf(TIfCommand::Noun* noun, const TLoggerPtr& logger)
{
    auto* session = dynamic_cast<TSvrRuntimeUI::SessionNoun*>(noun);
    const bool sNoun = session != nullptr;
    TASSERT(logger, sNoun);
    if (!session)
        return std::string();
    const std::string userId = session->getUserId();
    if (!TRuntimeRoot::instance().getUserContext(userId))
        return std::string();
    return userId;
}
