#pragma once
#include "xml/tserialxml_string.h"

// "Command" of the runtime and add-in link.
class TCommandField : public TSerialXML::String
{
public:
    explicit TCommandField(TSerialXML::Branch* parent = nullptr) : String("Command", parent) {}
    TCommandField(const char*, TSerialXML::Branch* parent) : TCommandField(parent) {}
    using String::operator=;
};
