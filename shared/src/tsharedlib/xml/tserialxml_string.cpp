/*
 * Reads and assignments store through the virtual set(), so a derived kind that changes its text,
 * for example by folding case, does so on both paths.
 */
#include "xml/tserialxml_string.h"

namespace TSerialXML {

void String::fromXML(xmlNodePtr node)
{
    std::string text;
    // The result can be ignored: without text the string stays empty.
    nodeText(node, text);
    set(text);
}

const char* String::operator=(const char* text)
{
    set(text ? std::string(text) : std::string());
    return _value.c_str();
}

const std::string& String::operator=(const std::string& text)
{
    set(text);
    return _value;
}

void String::toJSON(std::string& out) const
{
    appendJSONName(out, ":\"");
    appendJsonText(out, _value);
    out += '"';
}

bool String::equals(const char* text) const
{
    return _value == (text ? text : "");
}

}
