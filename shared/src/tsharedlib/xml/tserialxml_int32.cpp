#include "xml/tserialxml_int32.h"

#include "base/tdecimal.h"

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
    return clamp(parseLeadingInteger(text));
}

void Int32::fromXML(xmlNodePtr node)
{
    std::string text;
    if (nodeText(node, text))
        fromText(text);
}

}
