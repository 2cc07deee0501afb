#pragma once
#include "platform/propertyobject.h"

#include <cstdint>

namespace wexmar {

// The tags of the named properties that the items of one load read, with
// their types: resolved once and handed to every item of that load.
struct PropertyTagSet
{
    uint32_t zorbelId = 0;  // the product id, an 8-bit text
    uint32_t email[3] = {0, 0, 0};  // e-mail 1 to 3 addresses, 8-bit texts
    uint32_t globalObjectId = 0;
    uint32_t busyStatus = 0;
    uint32_t startWhole = 0;
    uint32_t endWhole = 0;
    uint32_t recurring = 0;
    uint32_t recurrence = 0;
    uint32_t timeZoneStruct = 0;

    // Through any object of the store, making the names it lacks; false
    // when one cannot be had (its tag stays 0).
    bool Resolve(PropertyObject& object);
};

}
