/*
 * Keeps two integer counters as child fields, each given the record as its parent.
 */
#pragma once
#include "xml/tserialxml.h"

// "Events": counters of what is new, standalone.
class TEventsXML : public TSerialXML::Branch
{
public:
    explicit TEventsXML(TSerialXML::Branch* parent = nullptr) : Branch("Events", parent) {}
    // The tag argument is ignored; the element stays "Events".
    TEventsXML(const char*, TSerialXML::Branch* parent) : TEventsXML(parent) {}

    TSerialXML::Int32 incomingRequests{"IncomingRequests", this};
    TSerialXML::Int32 newFeatures{"NewFeatures", this};
};
