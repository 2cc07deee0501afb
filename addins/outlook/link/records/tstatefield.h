#pragma once
#include "link/xml/tserialxml.h"

namespace wexmar {

// "State": the runtime's task state by the add-in's twelve names.
class TStateField : public TSerialXML::Enum<int>
{
public:
    static const int STATE_COUNT = 12;
    // The state's name; "UNK" for any other value.
    static const char* stateName(int value);

    explicit TStateField(TSerialXML::Branch* parent = nullptr) : Enum("State", stateName, STATE_COUNT, parent) {}
    TStateField(const char*, TSerialXML::Branch* parent) : TStateField(parent) {}
    using Enum::operator=;
};

}
