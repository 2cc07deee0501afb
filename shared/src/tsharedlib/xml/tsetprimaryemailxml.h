#pragma once
#include "xml/tlowercaseemail.h"
#include "xml/tserialxml_branch.h"

// "SetPrimaryEmail": make one of a contact's addresses its primary one.
class TSetPrimaryEmailXML : public TSerialXML::Branch
{
public:
    explicit TSetPrimaryEmailXML(TSerialXML::Branch* parent = nullptr) : Branch("SetPrimaryEmail", parent) {}
    TSetPrimaryEmailXML(const char*, TSerialXML::Branch* parent) : TSetPrimaryEmailXML(parent) {}

    TSerialXML::String contactID{"ContactID", this};
    TLowerCaseEmail email{"Email", this};
};
