#pragma once
// What the contact and space verbs share: the check of the ids pages send
// and the start of the follow-up work left to pending actions.
#include "log/tlogger.h"

#include <string>

// A contact id or space key as the store hands them out: 1 to 128 letters,
// digits and ". _ - { }". Anything else a page sends is refused before it
// reaches a condition.
bool isItemId(const std::string& text);

// Stores the pending action of a type for the user's item and runs it at
// once. A type without a registered factory is logged and skipped: the work
// cannot be stored without a class to make it again.
void startFollowUpAction(int type, const std::string& userId, const std::string& itemId, const TLoggerPtr& logger);
