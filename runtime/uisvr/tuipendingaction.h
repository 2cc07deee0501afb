#pragma once
// Pending actions whose classes live above the browser interface (peer
// network, web-service client) are made by type code through the factory
// registry, so the verbs need only the stored form of each action.
#include "database/tpendingaction.h"

#include <memory>
#include <string>

class TUIPendingAction
{
public:
    // A new action of the type for the user and item, stamped now, with its
    // data; null (logged at ERROR) when no factory is registered for the type.
    static std::unique_ptr<TPendingAction> make(int type, const std::string& userId, const std::string& itemId,
                                                const std::string& data = std::string());
    // Made, stored and run at once; false when it could not be made.
    static bool saveAndExecute(int type, const std::string& userId, const std::string& itemId,
                               const std::string& data = std::string());
    // Made and stored for the next replay; false when it could not be made.
    static bool save(int type, const std::string& userId, const std::string& itemId,
                     const std::string& data = std::string());
};
