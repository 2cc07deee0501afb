/*
 * Pairs the secured page address with the path of a timestamp file, both written as CDATA, so
 * characters such as "&" stand unescaped in the XML.
 */
#pragma once
#include "xml/tserialxml.h"
#include "xml/tsecuredpageurlfield.h"

// "SecuredPageUrlAndTimestampFilePath": where the pages are served from.
class TSecuredPageUrlXML : public TSerialXML::Branch
{
public:
    explicit TSecuredPageUrlXML(TSerialXML::Branch* parent = nullptr) : Branch("SecuredPageUrlAndTimestampFilePath", parent) {}
    TSecuredPageUrlXML(const char*, TSerialXML::Branch* parent) : TSecuredPageUrlXML(parent) {}

    TSecuredPageUrlField securedPageUrl{this};
    TSerialXML::CDATAString timestampFilePath{"TimestampFilePath", this};
};
