/*
 * Makes a pending action from its type code, then stores it, or stores and runs it. Both paths go
 * through make(), so an unknown type is handled in one place.
 */
#include "uisvr/tuipendingaction.h"

#include "log/tloggerptr.h"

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
    return TPendingAction::make(type, userId, itemId, data, actionLogger());
}

bool TUIPendingAction::saveAndExecute(int type, const std::string& userId, const std::string& itemId,
                                      const std::string& data)
{
    std::unique_ptr<TPendingAction> action = make(type, userId, itemId, data);
    if (!action)
        return false;
    // The true returned below says that the action could be made; how storing or running went is
    // not passed on.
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
