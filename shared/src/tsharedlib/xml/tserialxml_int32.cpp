/*
 * Turns decimal text into a 32-bit field value. Digits gather in 64 bits and the sign is applied
 * before clamping, so "-2147483648" comes through exactly.
 */
#include "xml/tserialxml_int32.h"

#include <cctype>
#include <limits>

namespace TSerialXML {

int32_t Int32::clamp(int64_t value)
{
    if (value > std::numeric_limits<int32_t>::max())
        return std::numeric_limits<int32_t>::max();
    if (value < std::numeric_limits<int32_t>::min())
        return std::numeric_limits<int32_t>::min();
    return static_cast<int32_t>(value);
}

int32_t Int32::parse(const std::string& text)
{
    const char* p = text.c_str();
    while (std::isspace(static_cast<unsigned char>(*p)))
        ++p;
    bool negative = false;
    if (*p == '-' || *p == '+')
        negative = *p++ == '-';
    // Stops growing past the 32-bit range, so long inputs cannot overflow.
    int64_t value = 0;
    while (std::isdigit(static_cast<unsigned char>(*p))) {
        // At the limit 4294967296 one more digit gives at most 42949672969, which fits in 64 bits;
        // later digits are skipped, and clamp still sees an out-of-range value.
        if (value <= int64_t{1} << 32)
            value = value * 10 + (*p - '0');
        ++p;
    }
    return clamp(negative ? -value : value);
}

void Int32::fromXML(xmlNodePtr node)
{
    std::string text;
    if (nodeText(node, text))
        fromText(text);
}

}
