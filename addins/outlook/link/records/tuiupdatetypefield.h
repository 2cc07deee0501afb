#pragma once
#include "link/xml/tserialxml.h"

namespace wexmar {

// "Type": a user-interface update type by the add-in's three names.
class TUIUpdateTypeField : public TSerialXML::Enum<int>
{
public:
    enum UpdateType { BUDDY_STATUS = 0, INCOMING_REQUESTS = 1, FEATURES = 2 };
    static const int TYPE_COUNT = 3;
    // "BUDDY_STATUS", "INCOMING_REQUESTS", "FEATURES"; "" for any other value.
    static const char* typeName(int value);

    explicit TUIUpdateTypeField(TSerialXML::Branch* parent = nullptr) : Enum("Type", typeName, TYPE_COUNT, parent) {}
    TUIUpdateTypeField(const char*, TSerialXML::Branch* parent) : TUIUpdateTypeField(parent) {}
    using Enum::operator=;
};

}
