/*
 * Builds an element holding the text as a CDATA child; an empty text adds no child, and the caller
 * owns the returned node.
 */
#include "xml/tserialxml_cdatastring.h"

namespace TSerialXML {

xmlNodePtr CDATAString::toXML() const
{
    xmlNodePtr node = xmlNewNode(nullptr, reinterpret_cast<const xmlChar*>(name()));
    if (!_value.empty())
        xmlAddChild(node, xmlNewCDataBlock(nullptr, reinterpret_cast<const xmlChar*>(_value.data()),
                                           static_cast<int>(_value.size())));
    return node;
}

}
