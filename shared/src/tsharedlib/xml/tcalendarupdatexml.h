/*
 * Declares a one-field record that carries a timestamp as plain text.
 */
#pragma once
#include "xml/tserialxml_branch.h"
#include "xml/tserialxml_string.h"

// "CalendarUpdate": tells the pages that calendar data changed.
class TCalendarUpdateXML : public TSerialXML::Branch
{
public:
    explicit TCalendarUpdateXML(TSerialXML::Branch* parent = nullptr) : Branch("CalendarUpdate", parent) {}
    TCalendarUpdateXML(const char*, TSerialXML::Branch* parent) : TCalendarUpdateXML(parent) {}

    // A text field, not a time field, so "12" is a possible value.
    TSerialXML::String timestamp{"Timestamp", this};
};
