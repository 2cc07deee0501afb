#include "xml/tjsonbuilder.h"

#include "log/tassert.h"

namespace TJSON {
const char* const OPEN_OBJECT = "{";
const char* const CLOSE_OBJECT = "}";
const char* const OPEN_LIST = "[";
const char* const CLOSE_LIST = "]";
const char* const QUOTE = "\"";
const char* const COLON = ":";
const char* const COMMA = ",";
}

namespace {
// The short escape letter of a byte, or 0 when it has none.
char shortEscape(unsigned char c)
{
    switch (c) {
    case 8: return 'b';
    case 9: return 't';
    case 10: return 'n';
    case 12: return 'f';
    case 13: return 'r';
    case 34: return '"';
    case 92: return '\\';
    default: return 0;
    }
}

size_t escapedLength(unsigned char c)
{
    if (shortEscape(c))
        return 2;
    return c < 0x20 ? 6 : 1;
}
}

std::string TJSONBuilder::escape(const std::string& text)
{
    size_t newLength = 0;
    for (unsigned char c : text)
        newLength += escapedLength(c);
    if (newLength == text.size())
        return text;

    static const char hex[] = "0123456789abcdef";
    std::string out(newLength, '\0');
    size_t newStringCurrentPosition = 0;
    for (unsigned char c : text) {
        const size_t at = newStringCurrentPosition;
        newStringCurrentPosition += escapedLength(c);
        TASSERT_DEFAULT(newStringCurrentPosition<=newLength);
        if (char letter = shortEscape(c)) {
            out[at] = '\\';
            out[at + 1] = letter;
        } else if (c < 0x20) {
            out.replace(at, 4, "\\u00");
            out[at + 4] = hex[c >> 4];
            out[at + 5] = hex[c & 0xf];
        } else {
            out[at] = static_cast<char>(c);
        }
    }
    return out;
}

void TJSONBuilder::commaUnlessFirst()
{
    if (!_firstInList)
        _stream << TJSON::COMMA;
}

void TJSONBuilder::quoted(const std::string& text)
{
    _stream << TJSON::QUOTE << text << TJSON::QUOTE;
}

void TJSONBuilder::openObject(const std::string& name)
{
    commaUnlessFirst();
    _stream << TJSON::OPEN_OBJECT;
    quoted(name);
    _stream << TJSON::COLON;
    _firstInList = true;
}

void TJSONBuilder::addValue(const std::string& name)
{
    TASSERT_DEFAULT(!_firstInList);
    _stream << TJSON::COMMA;
    quoted(name);
    _stream << TJSON::COLON;
    _firstInList = true;
}

void TJSONBuilder::writeListEntry(const std::string& name, const std::string& value)
{
    TASSERT_DEFAULT(!_firstInList);
    _stream << TJSON::COMMA;
    quoted(name);
    _stream << TJSON::COLON;
    quoted(escape(value));
    _firstInList = false;
}

void TJSONBuilder::openObjectWithPair(const std::string& name, const std::string& value)
{
    commaUnlessFirst();
    _stream << TJSON::OPEN_OBJECT;
    quoted(name);
    _stream << TJSON::COLON;
    quoted(escape(value));
    _firstInList = false;
}

void TJSONBuilder::openObjectWithPair(const std::string& name, int64_t value)
{
    openObjectWithPair(name, std::to_string(value));
}

void TJSONBuilder::closeObject()
{
    _stream << TJSON::CLOSE_OBJECT;
    _firstInList = false;
}

void TJSONBuilder::openList()
{
    commaUnlessFirst();
    _stream << TJSON::OPEN_LIST;
    _firstInList = true;
}

void TJSONBuilder::closeList()
{
    _stream << TJSON::CLOSE_LIST;
    _firstInList = false;
}
