#pragma once
#include "xml/tserialxml_element.h"

#include <utility>

namespace TSerialXML {

// A text field, empty at first. Reading an element without text gives "".
// Values are bytes, handed to libxml2 unchanged (which takes them as UTF-8).
class String : public Element<std::string>
{
public:
    explicit String(const char* tag, Branch* parent = nullptr) : Element(tag, parent) {}
    String(const String&) = default;
    String& operator=(const String& other)
    {
        set(other.get());
        return *this;
    }

    void fromXML(xmlNodePtr node) override;
    // The text is the value as stored, for every kind of text field: its
    // JSON is written from the value, without a copy.
    void appendText(std::string& out) const final { out += _value; }
    void toJSON(std::string& out) const override;

    // Stores text; returns the stored text.
    virtual const char* operator=(const char* text);
    virtual const std::string& operator=(const std::string& text);
    // Stores text without copying it. A kind that changes what it stores
    // (overriding set) overrides this too.
    virtual void take(std::string&& text) { _value = std::move(text); }
    virtual bool equals(const char* text) const;
    virtual const char* c_str() const { return _value.c_str(); }
};

}
