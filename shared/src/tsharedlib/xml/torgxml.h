/*
 * Holds an organisation's name and unit as two plain texts, which the Branch base reads and writes
 * in declaration order.
 */
#pragma once
#include "xml/tserialxml.h"

// "ORG": the organisation of a profile.
class TOrgXML : public TSerialXML::Branch
{
public:
    explicit TOrgXML(TSerialXML::Branch* parent = nullptr) : Branch("ORG", parent) {}
    TOrgXML(const char*, TSerialXML::Branch* parent) : TOrgXML(parent) {}

    TSerialXML::String orgName{"ORGNAME", this};
    TSerialXML::String orgUnit{"ORGUNIT", this};
};
