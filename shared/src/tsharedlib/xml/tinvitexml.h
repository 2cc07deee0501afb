/*
 * Joins a recipient list and a timeslot list with three text fields under one record.
 */
#pragma once
#include "xml/trecipient.h"
#include "xml/ttimeslotlist.h"

// "Invite": an invitation to a meeting.
class TInviteXML : public TSerialXML::Branch
{
public:
    explicit TInviteXML(TSerialXML::Branch* parent = nullptr) : Branch("Invite", parent) {}
    TInviteXML(const char*, TSerialXML::Branch* parent) : TInviteXML(parent) {}

    TRecipientList recipients{this};
    // This list is given its tag and timestamp form here, while the recipients get only their
    // parent.
    TTimeslotList timeslots{"Timeslots", this, TTimestamp::SECONDS};
    TSerialXML::String summary{"Summary", this};
    TSerialXML::String location{"Location", this};
    TSerialXML::String url{"URL", this};
};
