/*
 * A string field with a fixed element name; the constructor that takes a name ignores it and keeps
 * "ZorbelToken".
 */
#pragma once
#include "xml/tserialxml_string.h"

// "ZorbelToken": a browser session id.
class TZorbelTokenField : public TSerialXML::String
{
public:
    explicit TZorbelTokenField(TSerialXML::Branch* parent = nullptr) : String("ZorbelToken", parent) {}
    TZorbelTokenField(const char*, TSerialXML::Branch* parent) : TZorbelTokenField(parent) {}
    using String::operator=;
};
