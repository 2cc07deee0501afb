#pragma once
#include "core/tifbuddy.h"

#include <memory>
#include <string>

// One local user's factory of buddies: each call makes a new one, which the
// caller holds for one operation and then drops.
class TIfBuddyMgr
{
public:
    virtual ~TIfBuddyMgr() = default;

    // Null when the user has no contact of that id. Blocks while another
    // thread holds a buddy of the same contact.
    virtual std::unique_ptr<TIfBuddy> getBuddy(const std::string& contactId) = 0;
};
