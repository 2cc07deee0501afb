#pragma once
#include "xml/tlowercaseemail.h"
#include "xml/tserialxml_branch.h"
#include "xml/tserialxml_list.h"

// "Email": a person's primary address and further addresses, all lower case.
class TEmailXML : public TSerialXML::Branch
{
public:
    explicit TEmailXML(TSerialXML::Branch* parent = nullptr) : Branch("Email", parent) {}
    // The tag is fixed: the given one is ignored.
    TEmailXML(const char*, TSerialXML::Branch* parent) : TEmailXML(parent) {}

    TLowerCaseEmail pri{"Pri", this};
    TSerialXML::List<TLowerCaseEmail> alts{"Alts", "Alt", this};
};
