#pragma once
#include "xml/tserialxml_list.h"
#include "xml/ttimeslotxml.h"

// A list of "Timeslot" items that all share the list's time format, also the
// ones made while reading.
class TTimeslotList : public TSerialXML::List<TTimeslotXML>
{
public:
    TTimeslotList(const char* tag, TSerialXML::Branch* parent, int format)
        : List(tag, "Timeslot", parent), _format(format)
    {
    }
    // The "ConflictTimes" form of a space participant.
    TTimeslotList(TSerialXML::Branch* parent, int format) : TTimeslotList("ConflictTimes", parent, format) {}
    TTimeslotList(const TTimeslotList&) = default;
    TTimeslotList& operator=(const TTimeslotList& other)
    {
        copyFrom(other);
        return *this;
    }

    std::unique_ptr<TTimeslotXML> create() const override
    {
        return std::make_unique<TTimeslotXML>(itemTag(), nullptr, _format);
    }
    int format() const { return _format; }

private:
    int _format;
};
