/*
 * Holds a request's method, URL and timeout as child fields; the URL is CDATA, where the
 * ampersands of a query string need no escaping.
 */
#pragma once
#include "xml/tserialxml.h"

// "HttpRequest": a request a page passes through the program.
class THttpRequestXML : public TSerialXML::Branch
{
public:
    explicit THttpRequestXML(TSerialXML::Branch* parent = nullptr) : Branch("HttpRequest", parent) {}
    THttpRequestXML(const char*, TSerialXML::Branch* parent) : THttpRequestXML(parent) {}

    TSerialXML::String method{"Method", this};
    TSerialXML::CDATAString destinationURL{"DestinationURL", this};
    TSerialXML::Int32 timeout{"Timeout", this};
};
