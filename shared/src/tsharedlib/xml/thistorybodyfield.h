#pragma once
#include "xml/tserialxml_cdatastring.h"

// A CDATA text holding a JSON object, written into JSON as that object
// (unquoted). Text that is not one complete JSON object is written as an
// ordinary escaped string, so a body from elsewhere cannot break the pages'
// JSON.
class THistoryBodyField : public TSerialXML::CDATAString
{
public:
    explicit THistoryBodyField(const char* tag, TSerialXML::Branch* parent = nullptr) : CDATAString(tag, parent) {}
    THistoryBodyField(const THistoryBodyField&) = default;
    THistoryBodyField& operator=(const THistoryBodyField& other)
    {
        set(other.get());
        return *this;
    }
    using CDATAString::operator=;

    void toJSON(std::string& out) const override;
};
