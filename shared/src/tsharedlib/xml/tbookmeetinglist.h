#pragma once
#include "xml/tserialxml_branch.h"
#include "xml/tserialxml_list.h"
#include "xml/tserialxml_string.h"

// "Attendee": one contact to book a meeting with.
class TAttendeeXML : public TSerialXML::Branch
{
public:
    explicit TAttendeeXML(TSerialXML::Branch* parent = nullptr) : Branch("Attendee", parent) {}
    TAttendeeXML(const char*, TSerialXML::Branch* parent) : TAttendeeXML(parent) {}

    TSerialXML::String contactID{"ContactID", this};
};

// "BookMeeting": standalone list of "Attendee" records.
class TBookMeetingList : public TSerialXML::List<TAttendeeXML>
{
public:
    TBookMeetingList() : List("BookMeeting", "", nullptr) {}
};
