/*
 * Writes the value unquoted and unescaped, so it must already be one complete JSON value.
 */
#include "xml/tjsondata.h"

void TJSONData::toJSON(std::string& out) const
{
    out += '"';
    out += name();
    out += "\":";
    out += _value;
}
