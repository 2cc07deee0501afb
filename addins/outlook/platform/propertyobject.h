#pragma once
#include "platform/mailtypes.h"

#include <string>

namespace wexmar {

// An object of the mail client that holds properties: properties by tag, and
// named properties by set and number or by set and name, which the object
// maps to tags of its own.
class PropertyObject
{
public:
    virtual ~PropertyObject() = default;

    // The tag of a named property with the type left 0; NOT_FOUND_RESULT when
    // the object has no such name and create is false.
    virtual HResult namedTag(const PropertySet& set, uint32_t number, bool create, uint32_t& tag) = 0;
    virtual HResult namedTag(const PropertySet& set, const std::string& name, bool create, uint32_t& tag) = 0;
    // NOT_FOUND_RESULT when missing or of another type.
    virtual HResult getProp(uint32_t tag, PropValue& value) = 0;
    virtual HResult setProp(const PropValue& value) = 0;
    // Keeps the object open for more reading and writing.
    virtual HResult save() = 0;
};

}
