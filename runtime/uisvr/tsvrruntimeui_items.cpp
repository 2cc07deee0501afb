/*
 * Checks the ids that pages send and starts follow-up work, which a factory chosen by the action's
 * type creates and which is then stored and run in one go.
 */
#include "uisvr/tsvrruntimeui_items.h"

#include "base/ttimestamp.h"
#include "database/tpendingaction.h"

#include <cctype>

bool isItemId(const std::string& text)
{
    // Length is counted in bytes, so 128 pass and 129 fail; the empty text is refused here because
    // the loop below would let it through.
    if (text.empty() || text.size() > 128)
        return false;
    for (unsigned char c : text)
        if (!std::isalnum(c) && c != '.' && c != '_' && c != '-' && c != '{' && c != '}')
            return false;
    return true;
}

void startFollowUpAction(int type, const std::string& userId, const std::string& itemId, const TLoggerPtr& logger)
{
    const std::shared_ptr<TPendingActionFactory> factory = TPendingAction::factoryOf(type);
    if (!factory) {
        LOG4CXX_ERROR(logger, "no pending action class for type " << TPendingAction::typeName(type) << ", item "
                                                                  << itemId << " not followed up");
        return;
    }
    std::unique_ptr<TPendingAction> action = factory->create();
    action->init(type, userId, itemId, TTimestamp().toString(TTimestamp::MILLISECONDS), std::string());
    action->saveAndExecute();
}
