#pragma once
#include "xml/tserialxml.h"
#include "xml/tmovecontactsxml.h"

// "MoveTo": contacts and the group they move to.
class TMoveToXML : public TSerialXML::Branch
{
public:
    explicit TMoveToXML(TSerialXML::Branch* parent = nullptr) : Branch("MoveTo", parent) {}
    TMoveToXML(const char*, TSerialXML::Branch* parent) : TMoveToXML(parent) {}

    TMoveContactsXML contacts{this};
    TSerialXML::String newGroup{"NewGroup", this};
};
