#pragma once
#include "xml/tcalendarevent.h"
#include "xml/tserialxml_branch.h"
#include "xml/tserialxml_string.h"

// "BuddyData": one copy of a user's busy time as it travels between peers,
// stamped with the time of the sender's copy (RFC 822 text).
class TFreeBusyXML : public TSerialXML::Branch
{
public:
    explicit TFreeBusyXML(TSerialXML::Branch* parent = nullptr) : Branch("BuddyData", parent) {}
    TFreeBusyXML(const char*, TSerialXML::Branch* parent) : TFreeBusyXML(parent) {}

    TSerialXML::String timestamp{"Timestamp", this};
    TCalendarEventList events{this};
};
