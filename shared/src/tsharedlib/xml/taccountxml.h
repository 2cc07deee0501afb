/*
 * Describes an account as an XML branch whose fields take the branch as their parent.
 */
#pragma once
#include "xml/temailxml.h"
#include "xml/tserialxml_string.h"

// "Account": a local user's account with the central service.
class TAccountXML : public TSerialXML::Branch
{
public:
    explicit TAccountXML(TSerialXML::Branch* parent = nullptr) : Branch("Account", parent) {}
    // The tag passed in is ignored: the element is named "Account" regardless.
    TAccountXML(const char*, TSerialXML::Branch* parent) : TAccountXML(parent) {}

    TSerialXML::String pwd{"Pwd", this};
    TSerialXML::String firstName{"FirstName", this};
    TSerialXML::String lastName{"LastName", this};
    TEmailXML email{this};
};
