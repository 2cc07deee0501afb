/*
 * Declares an XML record of four separate text fields, each built with the record as its parent.
 */
#pragma once
#include "xml/tserialxml.h"

// "TEL": telephone numbers of a profile.
class TTelXML : public TSerialXML::Branch
{
public:
    explicit TTelXML(TSerialXML::Branch* parent = nullptr) : Branch("TEL", parent) {}
    // The tag argument is ignored.
    TTelXML(const char*, TSerialXML::Branch* parent) : TTelXML(parent) {}

    TSerialXML::String voice{"VOICE", this};
    TSerialXML::String fax{"FAX", this};
    TSerialXML::String msg{"MSG", this};
    TSerialXML::String cell{"CELL", this};
};
