#pragma once
#include "xml/tserialxml_branch.h"
#include "xml/tserialxml_string.h"

// "Timeslot" of a meeting to book: plain texts, never parsed.
class TMeetingTimeslotXML : public TSerialXML::Branch
{
public:
    explicit TMeetingTimeslotXML(TSerialXML::Branch* parent = nullptr) : Branch("Timeslot", parent) {}
    TMeetingTimeslotXML(const char*, TSerialXML::Branch* parent) : TMeetingTimeslotXML(parent) {}

    TSerialXML::String start{"Start", this};
    TSerialXML::String end{"End", this};
    TSerialXML::String recur{"Recur", this};
};
