#pragma once
#include "xml/tserialxml_element.h"

namespace TSerialXML {

// A boolean field, false at first, written "True" or "False". Only the texts
// "True" and "true" read as true.
class Bool : public Element<bool>
{
public:
    explicit Bool(const char* tag, Branch* parent = nullptr) : Element(tag, parent, false) {}
    Bool(const Bool&) = default;
    Bool& operator=(const Bool& other)
    {
        set(other.get());
        return *this;
    }

    void fromXML(xmlNodePtr node) override
    {
        std::string text;
        set(nodeText(node, text) && (text == "True" || text == "true"));
    }
    void appendText(std::string& out) const override { out += _value ? "True" : "False"; }
};

}
