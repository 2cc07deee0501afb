#pragma once
#include "xml/tserialxml_cdatastring.h"

// "Payload": the body of a pass-through request.
class TPayloadField : public TSerialXML::CDATAString
{
public:
    explicit TPayloadField(TSerialXML::Branch* parent = nullptr) : CDATAString("Payload", parent) {}
    TPayloadField(const char*, TSerialXML::Branch* parent) : TPayloadField(parent) {}
    using CDATAString::operator=;
};
