#pragma once
#include "xml/tcontactidfield.h"
#include "xml/tfreebusyurlfield.h"
#include "xml/tserialxml_branch.h"

// "BuddySum": where a contact's free/busy text can be fetched.
class TBuddySumXML : public TSerialXML::Branch
{
public:
    explicit TBuddySumXML(TSerialXML::Branch* parent = nullptr) : Branch("BuddySum", parent) {}
    TBuddySumXML(const char*, TSerialXML::Branch* parent) : TBuddySumXML(parent) {}

    TContactIDField contactID{this};
    TFreeBusyURLField freeBusyURL{this};
};
