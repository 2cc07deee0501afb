#pragma once
#include "xml/tserialxml_string.h"

// A piece of ready-made JSON carried as a field: its JSON form is the quoted
// tag, ":" and the text exactly as held (neither quoted nor escaped). Only
// JSON the program wrote itself goes in here. In XML it is plain text.
class TJSONData : public TSerialXML::String
{
public:
    explicit TJSONData(const char* tag, TSerialXML::Branch* parent = nullptr) : String(tag, parent) {}
    TJSONData(const TJSONData&) = default;
    TJSONData& operator=(const TJSONData& other)
    {
        set(other.get());
        return *this;
    }
    using String::operator=;

    // Takes the text over without a copy.
    void take(std::string&& json) { _value = std::move(json); }

    void toJSON(std::string& out) const override;
};
