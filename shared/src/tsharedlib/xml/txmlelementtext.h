#pragma once
#include <string>

// Elements written straight as text, byte for byte as TXMLDoc::toString
// writes the same element made of nodes: for large answers, whose tree would
// cost more to build, write out and free than the text itself.
class TXMLElementText
{
public:
    // <tag>text</tag>, the text escaped; an empty text gives <tag/>.
    static void append(std::string& out, const char* tag, const std::string& text);
    // The text as element content: '&', '<', '>' and carriage returns as
    // references, every other byte (UTF-8 sequences too) as it is.
    static void appendEscaped(std::string& out, const std::string& text);
};
