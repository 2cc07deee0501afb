#include "uisvr/tuipendingaction.h"

#include "base/ttimestamp.h"
#include "log/tlogger.h"

namespace {
const TLoggerPtr& actionLogger()
{
    static TLoggerPtr logger = getLogger("UI.SVR");
    return logger;
}
}

std::unique_ptr<TPendingAction> TUIPendingAction::make(int type, const std::string& userId,
                                                       const std::string& itemId, const std::string& data)
{
    const std::shared_ptr<TPendingActionFactory> factory = TPendingAction::factoryOf(type);
    if (!factory) {
        LOG4CXX_ERROR(actionLogger(), "no pending action factory for " << TPendingAction::typeName(type)
                                                                      << "; not stored for " << itemId);
        return nullptr;
    }
    if (userId.empty() || itemId.empty()) {
        LOG4CXX_ERROR(actionLogger(), "pending action " << TPendingAction::typeName(type)
                                                        << " without user or item; not stored");
        return nullptr;
    }
    return TPendingAction::make(type, userId, itemId, data);
}

bool TUIPendingAction::saveAndExecute(int type, const std::string& userId, const std::string& itemId,
                                      const std::string& data)
{
    std::unique_ptr<TPendingAction> action = make(type, userId, itemId, data);
    if (!action)
        return false;
    action->saveAndExecute();
    return true;
}

bool TUIPendingAction::save(int type, const std::string& userId, const std::string& itemId,
                            const std::string& data)
{
    std::unique_ptr<TPendingAction> action = make(type, userId, itemId, data);
    if (!action)
        return false;
    action->save();
    return true;
}
