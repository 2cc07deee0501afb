#pragma once
#include "xml/tserialxml_element.h"

#include <cstdint>

namespace TSerialXML {

// A 32-bit signed field, 0 at first, written in decimal. Reading takes the
// leading decimal digits after optional blanks and sign (0 when there are
// none), clamped to 32 bits; an element without text leaves the value.
class Int32 : public Element<int32_t>
{
public:
    explicit Int32(const char* tag, Branch* parent = nullptr) : Element(tag, parent, 0) {}
    Int32(const Int32&) = default;
    Int32& operator=(const Int32& other)
    {
        set(other.get());
        return *this;
    }

    void fromXML(xmlNodePtr node) override;
    void appendText(std::string& out) const override { out += std::to_string(_value); }
    // Sets the value from decimal text, read as fromXML reads it.
    void fromText(const std::string& text) { set(parse(text)); }

    // atol-like conversion, clamped to the 32-bit range instead of overflowing.
    static int32_t parse(const std::string& text);
    static int32_t clamp(int64_t value);
};

}
