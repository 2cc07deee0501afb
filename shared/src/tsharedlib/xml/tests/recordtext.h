#pragma once
// Text forms of records for the record tests.
#include "xml/tserialxml.h"

#include <sstream>
#include <string>

namespace recordtext {
const char* const DECL = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";

inline std::string xmlOf(const TSerialXML::Leaf& record)
{
    std::ostringstream out;
    TSerialXML::writeToStream(out, record);
    return out.str();
}

// The document text without the declaration and the final line break.
inline std::string bodyOf(const TSerialXML::Leaf& record)
{
    std::string text = xmlOf(record);
    if (text.rfind(DECL, 0) == 0)
        text.erase(0, std::string(DECL).size());
    if (!text.empty() && text.back() == '\n')
        text.pop_back();
    return text;
}

inline std::string jsonOf(const TSerialXML::Leaf& record)
{
    std::string out;
    record.toJSON(out);
    return out;
}

inline void read(TSerialXML::Leaf& record, const std::string& text)
{
    TXMLDoc doc("R");
    doc.fromBuffer(text.c_str(), static_cast<int>(text.size()));
    TSerialXML::fromMessage(record, doc, "/");
}
}
