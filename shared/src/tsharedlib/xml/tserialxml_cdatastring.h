#pragma once
#include "xml/tserialxml_string.h"

namespace TSerialXML {

// A text field written as one CDATA section (for names and free text). libxml2
// splits a value holding "]]>" into two sections on output; reading joins them.
class CDATAString : public String
{
public:
    explicit CDATAString(const char* tag, Branch* parent = nullptr) : String(tag, parent) {}
    CDATAString(const CDATAString&) = default;
    CDATAString& operator=(const CDATAString& other)
    {
        set(other.get());
        return *this;
    }
    using String::operator=;

    xmlNodePtr toXML() const override;
};

}
