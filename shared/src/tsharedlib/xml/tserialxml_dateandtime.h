#pragma once
#include "base/ttimestamp.h"
#include "xml/tserialxml_element.h"

#include <cstdint>

namespace TSerialXML {

// A time field: whole seconds since 1970 (UTC) in 32 bits, written in the
// text form of the format code fixed at construction (TTimestamp: 0 RFC 822,
// 1 "YYYYMMDDThhmmssZ", 2 seconds, 3 milliseconds; others write "").
// An element without text reads as 0.
class DateAndTime : public Element<int32_t>
{
public:
    DateAndTime(const char* tag, Branch* parent, int format)
        : Element(tag, parent, 0), _format(format)
    {
    }
    DateAndTime(const DateAndTime&) = default;
    // Copies the value; the format code stays.
    DateAndTime& operator=(const DateAndTime& other)
    {
        Element::set(other._value);
        return *this;
    }

    void fromXML(xmlNodePtr node) override;
    void appendText(std::string& out) const override;

    using Element::set;
    // Drops the fraction of a second; clamps to 32 bits.
    void set(const TTimestamp& time);
    TTimestamp get() const;
    int format() const { return _format; }

private:
    int _format;
};

}
