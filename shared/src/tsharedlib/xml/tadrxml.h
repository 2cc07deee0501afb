/*
 * Describes an address as an XML branch of string fields, each given its tag and this branch as
 * parent.
 */
#pragma once
#include "xml/tserialxml.h"

// "ADR": a postal address of a profile.
class TAdrXML : public TSerialXML::Branch
{
public:
    explicit TAdrXML(TSerialXML::Branch* parent = nullptr) : Branch("ADR", parent) {}
    // Ignores the given tag and keeps "ADR".
    TAdrXML(const char*, TSerialXML::Branch* parent) : TAdrXML(parent) {}

    TSerialXML::String extAdd{"EXTADD", this};
    TSerialXML::String street{"STREET", this};
    TSerialXML::String locality{"LOCALITY", this};
    TSerialXML::String region{"REGION", this};
    TSerialXML::String pcode{"PCODE", this};
    TSerialXML::String ctry{"CTRY", this};
};
