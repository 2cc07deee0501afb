/*
 * Translates user-interface update types between number and name, with one table serving both
 * directions.
 */
#include "xml/tuiupdatetypefield.h"

#include "log/tassert.h"

namespace {
// null for the values without a name.
const char* nameOf(int value)
{
    static const char* const names[UI_UPDATE_TYPE_COUNT] = {
        "INCOMING_REQUESTS", nullptr, "FEATURES", "WINDOW_EXPAND", "WINDOW_NORMAL", nullptr,
        "WINDOW_SIZABLE", "WINDOW_NOTRESIZABLE", "WINDOW_SLIDING", "WINDOW_POPUP", nullptr, nullptr};
    return value >= 0 && value < UI_UPDATE_TYPE_COUNT ? names[value] : nullptr;
}
}

const char* UIUpdateTypeString(int value)
{
    if (const char* name = nameOf(value))
        return name;
    LOG4CXX_ERROR(getErrorLogger(), "Unknown UIUpdateTypeString enum provided " << value);
    return "";
}

TUIUpdateTypeField::TUIUpdateTypeField(TSerialXML::Branch* parent)
    : Enum("Type", UIUpdateTypeString, UI_UPDATE_TYPE_COUNT, parent)
{
}

const std::string& TUIUpdateTypeField::operator=(const std::string& name)
{
    // Without a match the search ends at UI_UPDATE_TYPE_COUNT, and that is the value set:
    // "WINDOW_EXPAND" sets 3, an unlisted name sets 12.
    int value = 0;
    for (; value < UI_UPDATE_TYPE_COUNT; ++value) {
        // The null test must come first, as a std::string may not be compared with a null pointer.
        const char* known = nameOf(value);
        if (known && name == known)
            break;
    }
    set(value);
    return name;
}
