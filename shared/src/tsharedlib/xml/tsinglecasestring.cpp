#include "xml/tsinglecasestring.h"

#include "log/tassert.h"

std::string TSingleCaseString::fold(const std::string& text, int mode)
{
    if (mode != LOWER && mode != UPPER)
        TASSERT_DEFAULT(0);
    // ASCII only, on unsigned bytes: the C library's tolower would depend on
    // the locale and is undefined for negative chars.
    const char from = mode == LOWER ? 'A' : 'a';
    const char to = mode == LOWER ? 'a' : 'A';
    std::string folded(text);
    const size_t length = folded.size();
    for (size_t i = 0; i < length; ++i) {
        const unsigned char c = static_cast<unsigned char>(folded[i]);
        if (c >= static_cast<unsigned char>(from) && c <= static_cast<unsigned char>(from + 25))
            folded[i] = static_cast<char>(c - from + to);
    }
    return folded;
}

void TSingleCaseString::fromXML(xmlNodePtr node)
{
    // String's reading stores through set(), which folds.
    String::fromXML(node);
}

void TSingleCaseString::set(const std::string& value)
{
    String::set(fold(value));
}

bool TSingleCaseString::equals(const char* text) const
{
    return equals(std::string(text ? text : ""));
}

bool TSingleCaseString::equals(const std::string& text) const
{
    return _value == fold(text);
}
