/*
 * Appends an element to the caller's string in one pass: append writes the tags and leaves the
 * content to appendEscaped, which copies runs of ordinary bytes whole.
 */
#include "xml/txmlelementtext.h"

#include <cstring>

void TXMLElementText::append(std::string& out, const char* tag, const std::string& text)
{
    const std::size_t length = std::strlen(tag);
    out += '<';
    out.append(tag, length);
    if (text.empty()) {
        out += "/>";
        return;
    }
    out += '>';
    appendEscaped(out, text);
    out += "</";
    out.append(tag, length);
    out += '>';
}

void TXMLElementText::appendEscaped(std::string& out, const std::string& text)
{
    // Start of the bytes not yet copied: for "a<b" the run "a" goes out at i = 1, then the
    // reference, and plain becomes 2, so "b" follows after the loop.
    std::size_t plain = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char* reference = nullptr;
        switch (text[i]) {
        case '&': reference = "&amp;"; break;
        case '<': reference = "&lt;"; break;
        case '>': reference = "&gt;"; break;
        // A parser turns a raw carriage return into a line feed; the reference keeps it.
        case '\r': reference = "&#13;"; break;
        default: continue;
        }
        out.append(text, plain, i - plain);
        out += reference;
        plain = i + 1;
    }
    out.append(text, plain, std::string::npos);
}
