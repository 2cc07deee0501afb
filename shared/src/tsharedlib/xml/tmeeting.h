#pragma once
#include "xml/tmeetingtimeslotxml.h"
#include "xml/trecipient.h"
#include "xml/tserialxml_cdatastring.h"

// "Meeting": a meeting the add-in is asked to book in the mail client.
class TMeeting : public TSerialXML::Branch
{
public:
    explicit TMeeting(TSerialXML::Branch* parent = nullptr) : Branch("Meeting", parent) {}
    TMeeting(const char*, TSerialXML::Branch* parent) : TMeeting(parent) {}

    TRecipientList recipients{this};
    TMeetingTimeslotXML timeslot{this};
    TSerialXML::CDATAString summary{"Summary", this};
    TSerialXML::CDATAString location{"Location", this};
    TSerialXML::String eventID{"EventID", this};
};
