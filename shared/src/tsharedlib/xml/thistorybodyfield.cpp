/*
 * Writes the body into JSON raw or as an escaped string, decided afresh from the text at each
 * call.
 */
#include "xml/thistorybodyfield.h"

#include <nlohmann/json.hpp>

void THistoryBodyField::toJSON(std::string& out) const
{
    // The brace test is needed because accept also passes arrays, numbers and strings.
    const bool isObject = !_value.empty() && _value.find_first_not_of(" \t\r\n") != std::string::npos
                          && _value[_value.find_first_not_of(" \t\r\n")] == '{'
                          && nlohmann::json::accept(_value);
    if (!isObject) {
        CDATAString::toJSON(out);
        return;
    }
    out += '"';
    out += name();
    out += "\":";
    out += _value;
}
