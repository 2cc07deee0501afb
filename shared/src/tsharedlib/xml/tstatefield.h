#pragma once
#include "xml/tserialxml_enum.h"

// "State": the state number of an account's task state machine, written by
// name to the desktop shell, the pages and the add-in.
class TStateField : public TSerialXML::Enum<int>
{
public:
    static constexpr int STATE_COUNT = 20;
    // The state's name; "Unknown" and an ERROR line on "Zorbel.Error" for
    // any other value (values also arrive from the add-in). 9 and 10 share
    // one name, which reads back as 9.
    static const char* stateName(int value);

    explicit TStateField(TSerialXML::Branch* parent = nullptr) : Enum("State", stateName, STATE_COUNT, parent) {}
    TStateField(const char*, TSerialXML::Branch* parent) : TStateField(parent) {}
    TStateField(const TStateField&) = default;
    TStateField& operator=(const TStateField& other)
    {
        set(other.get());
        return *this;
    }
    using Enum::operator=;
};
