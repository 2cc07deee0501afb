#pragma once
#include "xml/tserialxml_branch.h"
#include "xml/tserialxml_cdatastring.h"
#include "xml/tserialxml_dateandtime.h"
#include "xml/tserialxml_enum.h"
#include "xml/tserialxml_list.h"
#include "xml/tserialxml_optional.h"
#include "xml/tserialxml_string.h"

// How a calendar event occupies its time.
enum TBusyStatus { BUSY_BUSY = 0, BUSY_TENTATIVE = 1, BUSY_FREE = 2 };
const int BUSY_STATUS_COUNT = 3;

// "B", "T", "F"; "" for any other value.
const char* BusyStatusString(int value);

// "Event": one block of time of the user or of a contact.
class TCalendarEvent : public TSerialXML::Branch
{
public:
    explicit TCalendarEvent(TSerialXML::Branch* parent = nullptr) : Branch("Event", parent) {}
    // The tag is fixed: the given one is ignored.
    TCalendarEvent(const char*, TSerialXML::Branch* parent) : TCalendarEvent(parent) {}

    TSerialXML::String eventID{"EventID", this};
    // Whose calendar the event belongs to.
    TSerialXML::String contactID{"ContactID", this};
    TSerialXML::DateAndTime dtStart{"DtStart", this, TTimestamp::SECONDS};
    TSerialXML::DateAndTime dtEnd{"DtEnd", this, TTimestamp::SECONDS};
    // The event's id in the mail client.
    TSerialXML::String srcID{"SrcID", this};
    TSerialXML::Enum<TBusyStatus> busyStatus{"BusyStatus", BusyStatusString, BUSY_STATUS_COUNT, this};
    TSerialXML::Optional<TSerialXML::CDATAString> summary{"Summary", this};
};

// "Events" of "Event" records.
class TCalendarEventList : public TSerialXML::List<TCalendarEvent>
{
public:
    explicit TCalendarEventList(TSerialXML::Branch* parent = nullptr) : List("Events", "Event", parent) {}
    TCalendarEventList(const char*, TSerialXML::Branch* parent) : TCalendarEventList(parent) {}
};
