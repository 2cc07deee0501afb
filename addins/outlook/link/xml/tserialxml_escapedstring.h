#pragma once
#include "xml/tserialxml_string.h"

namespace wexmar {
namespace TSerialXML {

// Text that the runtime writes as CDATA (names, summaries). Every text field
// of the add-in writes its value literally, so "<", "&" and "'" arrive as
// typed; a CDATA section from the runtime reads like any text.
class EscapedString : public ::TSerialXML::String
{
public:
    using ::TSerialXML::String::String;
    using ::TSerialXML::String::operator=;
};

}
}
