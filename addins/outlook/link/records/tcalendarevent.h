#pragma once
#include "link/xml/tserialxml.h"
#include "xml/tcalendarevent.h"

namespace wexmar {

// "Event": one single event of the mail-client calendar. The runtime has no
// "Type" and ignores it; an "Event" without one reads as "FB".
class TCalendarEvent : public TSerialXML::Branch
{
public:
    enum Type { FB = 0, NOINFO = 1, ZSUGGEST = 2, DETAIL = 3 };
    static const int TYPE_COUNT = 4;
    // "FB", "NOINFO", "ZSUGGEST", "DETAIL"; "" for any other value.
    static const char* typeName(int value);

    explicit TCalendarEvent(TSerialXML::Branch* parent = nullptr) : Branch("Event", parent) {}
    TCalendarEvent(const char*, TSerialXML::Branch* parent) : TCalendarEvent(parent) {}

    TSerialXML::String eventID{"EventID", this};
    TSerialXML::String contactID{"ContactID", this};
    TSerialXML::DateAndTime dtStart{"DtStart", this};
    TSerialXML::DateAndTime dtEnd{"DtEnd", this};
    TSerialXML::String srcID{"SrcID", this};
    // "B", "T", "F" as the runtime names them.
    TSerialXML::Enum<::TBusyStatus> busyStatus{"BusyStatus", ::BusyStatusString, ::BUSY_STATUS_COUNT, this};
    TSerialXML::Enum<Type> type{"Type", typeName, TYPE_COUNT, this};
    TSerialXML::Optional<TSerialXML::EscapedString> summary{"Summary", this};
};

}
