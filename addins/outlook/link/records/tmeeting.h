#pragma once
#include "link/records/trecipient.h"
#include "xml/tmeetingtimeslotxml.h"

namespace wexmar {

// "Meeting": a meeting to book in the mail client, or the recipients of a
// mail item. The items of "Recipients" are "RecipientTag" elements although
// the list names its items "Recipient".
class TMeeting : public TSerialXML::Branch
{
public:
    explicit TMeeting(TSerialXML::Branch* parent = nullptr) : Branch("Meeting", parent) {}
    TMeeting(const char*, TSerialXML::Branch* parent) : TMeeting(parent) {}

    TSerialXML::List<TRecipient> recipients{"Recipients", "Recipient", this};
    ::TMeetingTimeslotXML timeslot{this};
    TSerialXML::String summary{"Summary", this};
    TSerialXML::String location{"Location", this};
    TSerialXML::String eventID{"EventID", this};
};

}
