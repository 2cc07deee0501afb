#pragma once
#include "base/ttimestamp.h"
#include "xml/tserialxml_string.h"

// A time kept as text in the format chosen at construction. Being text, a
// copy keeps the source's text (and so its format).
class TTimeString : public TSerialXML::String
{
public:
    TTimeString(const char* tag, TSerialXML::Branch* parent, int format) : String(tag, parent), _format(format) {}
    TTimeString(const TTimeString&) = default;
    TTimeString& operator=(const TTimeString& other)
    {
        set(other.text());
        return *this;
    }
    using String::operator=;

    // Stores the time's text in the field's format.
    void setTime(const TTimestamp& time) { set(time.toString(_format)); }
    // The time parsed from the stored text in the field's format.
    TTimestamp get() const { return TTimestamp(String::get(), _format); }
    const std::string& text() const { return String::get(); }
    int format() const { return _format; }

private:
    int _format;
};
