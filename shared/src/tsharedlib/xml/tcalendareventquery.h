/*
 * Declares the record that asks for calendar events by time span and by contact ids.
 */
#pragma once
#include "xml/tserialxml_bool.h"
#include "xml/tserialxml_branch.h"
#include "xml/tserialxml_dateandtime.h"
#include "xml/tserialxml_list.h"
#include "xml/tserialxml_string.h"

// "CalendarEventQuery": the events of some contacts (and maybe the user's
// own) in a time span.
class TCalendarEventQuery : public TSerialXML::Branch
{
public:
    explicit TCalendarEventQuery(TSerialXML::Branch* parent = nullptr) : Branch("CalendarEventQuery", parent) {}
    // The tag is fixed, so the text given here is ignored.
    TCalendarEventQuery(const char*, TSerialXML::Branch* parent) : TCalendarEventQuery(parent) {}

    TSerialXML::DateAndTime fromDate{"FromDate", this, TTimestamp::SECONDS};
    TSerialXML::DateAndTime toDate{"ToDate", this, TTimestamp::SECONDS};
    // Holds any number of ids, each written as its own ContactID element.
    TSerialXML::List<TSerialXML::String> contacts{"Contacts", "ContactID", this};
    TSerialXML::Bool showMyCalendar{"ShowMyCalendar", this};
};
