/*
 * Moves records into and out of a document's tree while holding its lock throughout.
 */
#include "link/xml/tserialxml.h"

namespace wexmar {
namespace TSerialXML {

void toMessage(const Leaf& record, TXMLDoc& document, const std::string& path)
{
    TXMLDoc::Holder hold = document.lock();
    xmlNodePtr old = document.resolve(path);
    if (!old)
        return;
    xmlNodePtr node = record.toXML();
    if (!node)
        return;
    // xmlReplaceNode only unlinks the old node, so it is freed separately. changed() follows once
    // the tree is complete.
    xmlReplaceNode(old, node);
    xmlFreeNode(old);
    document.changed();
}

void fromMessage(Leaf& record, TXMLDoc& document, const std::string& path)
{
    TXMLDoc::Holder hold = document.lock();
    if (xmlNodePtr node = document.resolve(path))
        record.fromXML(node);
}

}
}
