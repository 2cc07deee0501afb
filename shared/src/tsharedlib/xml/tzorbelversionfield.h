/*
 * A string field with a fixed element name; a name passed to the two-argument constructor is
 * dropped for "ZorbelVersion".
 */
#pragma once
#include "xml/tserialxml_string.h"

// "ZorbelVersion": the program's version text.
class TZorbelVersionField : public TSerialXML::String
{
public:
    explicit TZorbelVersionField(TSerialXML::Branch* parent = nullptr) : String("ZorbelVersion", parent) {}
    TZorbelVersionField(const char*, TSerialXML::Branch* parent) : TZorbelVersionField(parent) {}
    using String::operator=;
};
