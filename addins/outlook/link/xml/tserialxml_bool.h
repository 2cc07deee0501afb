#pragma once
#include "xml/tserialxml_bool.h"

namespace wexmar {
namespace TSerialXML {

// A boolean field written "True" or "False"; only the text "True" reads as
// true (an empty element too reads as false).
class Bool : public ::TSerialXML::Bool
{
public:
    using ::TSerialXML::Bool::Bool;

    void fromXML(xmlNodePtr node) override
    {
        std::string text;
        set(::TSerialXML::nodeText(node, text) && text == "True");
    }
};

}
}
