#include "uisvr/tuiverbcontext.h"

#include "core/truntimeroot.h"
#include "log/tassert.h"
#include "uisvr/tsvrruntimeui.h"

namespace {
const TLoggerPtr& verbLogger()
{
    static TLoggerPtr logger = getLogger("UI.SVR");
    return logger;
}
}

std::string TUIVerbContext::sessionUser(TIfCommand::Noun* noun)
{
    auto* session = dynamic_cast<TSvrRuntimeUI::SessionNoun*>(noun);
    const bool sNoun = session != nullptr;
    TASSERT(verbLogger(), sNoun);
    const std::string userId = session->getUserId();
    if (userId.empty() || !TRuntimeRoot::instance().getUserContext(userId))
        return std::string();
    return userId;
}

std::string TUIVerbContext::itemId(TIfCommand::Noun* noun)
{
    auto* item = dynamic_cast<TSvrRuntimeUI::UniqueIdNoun*>(noun);
    const bool cNoun = item != nullptr;
    TASSERT(verbLogger(), cNoun);
    return item->getUniqueId();
}

bool TUIVerbContext::hasItemId(TIfCommand::Noun* noun)
{
    return dynamic_cast<TSvrRuntimeUI::UniqueIdNoun*>(noun) != nullptr;
}

bool TUIVerbContext::isRowNumber(const std::string& text)
{
    if (text.empty() || text.size() > 9)
        return false;
    for (char c : text)
        if (c < '0' || c > '9')
            return false;
    return true;
}
