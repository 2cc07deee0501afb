#pragma once
// The add-in's record framework. Records are written and read as the
// runtime's are (one element per field in declaration order, lists as a
// container of items, absent optionals left out), so the add-in uses the
// shared field classes where they behave the same and its own where they do
// not: Bool reads only "True", DateAndTime is plain seconds, EscapedString
// stands where the runtime writes CDATA. The add-in writes no JSON.
#include "link/xml/tserialxml_bool.h"
#include "link/xml/tserialxml_dateandtime.h"
#include "link/xml/tserialxml_escapedstring.h"
#include "link/xml/txmldoc.h"
#include "xml/tserialxml.h"

#include <string>

namespace wexmar {
namespace TSerialXML {

using ::TSerialXML::Branch;
using ::TSerialXML::Enum;
using ::TSerialXML::escapeXML;
using ::TSerialXML::Int32;
using ::TSerialXML::Leaf;
using ::TSerialXML::List;
using ::TSerialXML::Optional;
using ::TSerialXML::String;

// Puts the record's element in the place of the node at path; a document
// with a store is written at once. A path that selects no node or several
// leaves the document as it was.
void toMessage(const Leaf& record, TXMLDoc& document, const std::string& path);
// Reads the record from the node at path; otherwise the record is unchanged.
void fromMessage(Leaf& record, TXMLDoc& document, const std::string& path);

}
}
