/*
 * Fixes the tag of a text field written as CDATA, so an "&" in the address needs no entity in XML.
 */
#pragma once
#include "xml/tserialxml_cdatastring.h"

// "SecuredPageUrl": the secured address of the pages.
class TSecuredPageUrlField : public TSerialXML::CDATAString
{
public:
    explicit TSecuredPageUrlField(TSerialXML::Branch* parent = nullptr) : CDATAString("SecuredPageUrl", parent) {}
    TSecuredPageUrlField(const char*, TSerialXML::Branch* parent) : TSecuredPageUrlField(parent) {}
    using CDATAString::operator=;
};
