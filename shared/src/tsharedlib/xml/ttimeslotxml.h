#pragma once
#include "xml/tserialxml_branch.h"
#include "xml/tserialxml_dateandtime.h"
#include "xml/tserialxml_optional.h"
#include "xml/tserialxml_string.h"

// "Timeslot": a span of time (proposed, chosen or conflicting) written in the
// format chosen at construction.
class TTimeslotXML : public TSerialXML::Branch
{
public:
    TTimeslotXML(const char*, TSerialXML::Branch* parent, int format = TTimestamp::SECONDS)
        : Branch("Timeslot", parent), _format(format)
    {
    }

    int format() const { return _format; }

private:
    int _format;

public:
    TSerialXML::DateAndTime start{"Start", this, _format};
    TSerialXML::DateAndTime end{"End", this, _format};
    TSerialXML::Optional<TSerialXML::String> summary{"Summary", this};
};
