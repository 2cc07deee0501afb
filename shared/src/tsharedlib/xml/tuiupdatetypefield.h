#pragma once
#include "xml/tserialxml_enum.h"

// What a user-interface update does. 1, 5, 10 and 11 have no name.
enum TUIUpdateType {
    UI_INCOMING_REQUESTS = 0,
    UI_FEATURES = 2,
    UI_WINDOW_EXPAND = 3,
    UI_WINDOW_NORMAL = 4,
    UI_WINDOW_SIZABLE = 6,
    UI_WINDOW_NOTRESIZABLE = 7,
    UI_WINDOW_SLIDING = 8,
    UI_WINDOW_POPUP = 9
};
const int UI_UPDATE_TYPE_COUNT = 12;

// The type's name; "" and an ERROR line on "Zorbel.Error" for a value
// without one (values also arrive from the add-in).
const char* UIUpdateTypeString(int value);

// "Type": a user-interface update type written by name. Reading passes over
// the values without a name.
class TUIUpdateTypeField : public TSerialXML::Enum<TUIUpdateType>
{
public:
    explicit TUIUpdateTypeField(TSerialXML::Branch* parent = nullptr);
    TUIUpdateTypeField(const char*, TSerialXML::Branch* parent) : TUIUpdateTypeField(parent) {}
    TUIUpdateTypeField(const TUIUpdateTypeField&) = default;
    TUIUpdateTypeField& operator=(const TUIUpdateTypeField& other)
    {
        set(other.get());
        return *this;
    }
    using Enum::operator=;
    const std::string& operator=(const std::string& name) override;
};
