#pragma once
// The record framework in one include: fields, records, containers and the
// operations that move records into and out of messages and stores.
//
// Declaring a record: derive from Branch, give the element tag, and declare
// the fields as members that name the record as their parent. A record that
// can be a list item or an optional's element also takes (tag, parent); a
// record with a fixed tag ignores the given one.
//
//   class TPersonXML : public TSerialXML::Branch
//   {
//   public:
//       explicit TPersonXML(TSerialXML::Branch* parent = nullptr) : Branch("Person", parent) {}
//       TPersonXML(const char*, TSerialXML::Branch* parent) : TPersonXML(parent) {}
//       TSerialXML::CDATAString name{"Name", this};
//       TSerialXML::Int32 age{"Age", this};
//       TSerialXML::Optional<TSerialXML::String> phone{"Phone", this};
//       TSerialXML::List<TSerialXML::String> tags{"Tags", "Tag", this};
//   };
//
//   TPersonXML person;                 // writes <Person><Name/><Age>0</Age><Tags/></Person>
//   TSerialXML::toMessage(person, msg, "/TMsg/TReq/Person");
//   std::string json; person.toJSON(json);   // "Person":{"Name":"","Age":"0","Tags":[]}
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
#include "xml/txpath.h"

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
