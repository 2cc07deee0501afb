#pragma once
// The record framework in one include: fields, records, containers and the
// operations that move records into and out of messages and stores.
#include "xml/tserialxml_bool.h"
#include "xml/tserialxml_branch.h"
#include "xml/tserialxml_cdatastring.h"
#include "xml/tserialxml_dateandtime.h"
#include "xml/tserialxml_enum.h"
#include "xml/tserialxml_int32.h"
#include "xml/tserialxml_list.h"
#include "xml/tserialxml_optional.h"
#include "xml/tserialxml_string.h"
#include "xml/txmldoc.h"
#include "xml/txmlstorage.h"

#include <iosfwd>
#include <string>

namespace TSerialXML {

// Replaces the node that path selects in message ("/" is the root element)
// by the record's element; a record that gives no element removes the node.
// A path that selects no node or several changes nothing and logs a warning
// on "Zorbel.RT.XSER".
void toMessage(const Leaf& record, TXMLDoc& message, const std::string& path);
// Reads the record from the node that path selects; otherwise the record is
// left unchanged and a warning is logged.
void fromMessage(Leaf& record, TXMLDoc& message, const std::string& path);
// Writes the record as a whole document into the store.
TXMLStorage& save(TXMLStorage& store, const Leaf& record);
// Reads the record from the store's document; when the store has none the
// record keeps its values.
TXMLStorage& load(TXMLStorage& store, Leaf& record);
// Writes the record's document text.
std::ostream& writeToStream(std::ostream& out, const Leaf& record);
// text with " & ' < > replaced by their entity references, for code that
// builds XML text or sets node content itself.
std::string escapeXML(const std::string& text);

}
