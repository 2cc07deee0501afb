/*
 * Turns the noun and the texts of a request into things a verb can use: the session's user, an
 * item id, a checked number or a buddy. Most failures come back as "", false or null, which the
 * calling verb has to test.
 */
#include "uisvr/tuiverbcontext.h"

#include "core/tifbuddymgr.h"
#include "core/truntimeroot.h"
#include "log/tassert.h"
#include "uisvr/tsvrruntimeui.h"

#include <cctype>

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
    // A user without a context counts as no user, so callers that go on to open tables need only
    // test for "".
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
    // Lets a verb ask first whether the path has an id; itemId() asserts that it does.
    return dynamic_cast<TSvrRuntimeUI::UniqueIdNoun*>(noun) != nullptr;
}

bool TUIVerbContext::isRowNumber(const std::string& text)
{
    // Nine digits at most, so the number fits a 32-bit int: 999999999 does, while ten digits could
    // exceed 2147483647. A sign is refused, leading zeros are not.
    if (text.empty() || text.size() > 9)
        return false;
    for (char c : text)
        if (c < '0' || c > '9')
            return false;
    return true;
}

bool TUIVerbContext::isItemId(const std::string& text)
{
    if (text.empty() || text.size() > 128)
        return false;
    // Unsigned because std::isalnum is undefined for negative values, which bytes above 127 would
    // be where char is signed.
    for (unsigned char c : text)
        if (!std::isalnum(c) && c != '.' && c != '_' && c != '-' && c != '{' && c != '}')
            return false;
    return true;
}

std::unique_ptr<TIfBuddy> TUIVerbContext::buddy(const std::string& userId, const std::string& contactId)
{
    if (userId.empty() || contactId.empty())
        return nullptr;
    std::shared_ptr<TIfBuddyMgr> buddies = TRuntimeRoot::instance().getBuddyMgr(userId);
    if (!buddies) {
        LOG4CXX_ERROR(verbLogger(), "no buddy manager for user " << userId);
        return nullptr;
    }
    return buddies->getBuddy(contactId);
}
