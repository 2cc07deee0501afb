#pragma once
#include "xml/tserialxml_element.h"

#include <cstdint>

namespace TSerialXML {

// An enumeration written by name. E is the enumeration type; the value is
// held as a 32-bit integer. Values 0..count-1 have names from the name
// function; count stands for "no name". Reading a name not in the table (or
// an element without text) gives count. A value without a name is written as
// the name function's fallback (usually "").
template <class E>
class Enum : public Element<int32_t>
{
public:
    // Returns the name of value, or the fallback for values without one.
    using NameFunction = const char* (*)(int value);

    Enum(const char* tag, NameFunction names, int count, Branch* parent = nullptr)
        : Element(tag, parent, 0), _names(names), _count(count)
    {
    }
    Enum(const Enum&) = default;
    Enum& operator=(const Enum& other)
    {
        set(other._value);
        return *this;
    }

    void fromXML(xmlNodePtr node) override
    {
        std::string text;
        if (nodeText(node, text))
            *this = text;
        else
            set(_count);
    }
    void appendText(std::string& out) const override
    {
        if (const char* text = _names(_value))
            out += text;
    }

    // Sets the value whose name is name (count when none); returns name.
    virtual const std::string& operator=(const std::string& name)
    {
        int value = 0;
        while (value < _count && name != nullToEmpty(_names(value)))
            ++value;
        set(value);
        return name;
    }
    virtual Enum& operator=(E value)
    {
        set(static_cast<int32_t>(value));
        return *this;
    }

    int count() const { return _count; }

private:
    static const char* nullToEmpty(const char* text) { return text ? text : ""; }

    NameFunction _names;
    int _count;
};

}
