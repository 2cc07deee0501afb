/*
 * Moves records between memory and XML documents, stores and streams. Saving and streaming build a
 * fresh document and put the record at its root through toMessage; loading fills a document from
 * the store and hands its root to fromMessage. A path that cannot be resolved is only logged, so
 * callers get no error from these functions.
 */
#include "xml/tserialxml.h"

#include "log/tassert.h"

#include <ostream>

namespace TSerialXML {

namespace detail {
const TLoggerPtr& serLogger()
{
    static const TLoggerPtr logger = getLogger("Zorbel.RT.SER");
    return logger;
}
}

namespace {
const TLoggerPtr& xserLogger()
{
    static const TLoggerPtr logger = getLogger("Zorbel.RT.XSER");
    return logger;
}

const char* entity(char c)
{
    switch (c) {
    case '"': return "&quot;";
    case '&': return "&amp;";
    case '\'': return "&apos;";
    case '<': return "&lt;";
    case '>': return "&gt;";
    default: return nullptr;
    }
}
}

void toMessage(const Leaf& record, TXMLDoc& message, const std::string& path)
{
    xmlNodePtr old = message.resolve(path);
    if (!old) {
        LOG4CXX_WARN(xserLogger(), "serialization error: could not evaluate path " << path);
        return;
    }
    if (xmlNodePtr node = record.toXML()) {
        xmlReplaceNode(old, node);
    } else {
        xmlUnlinkNode(old);
    }
    // Neither xmlReplaceNode nor xmlUnlinkNode frees the old node, so it is released here with its
    // subtree; pointers into it are invalid afterwards.
    xmlFreeNode(old);
}

void fromMessage(Leaf& record, TXMLDoc& message, const std::string& path)
{
    xmlNodePtr node = message.resolve(path);
    if (!node) {
        LOG4CXX_WARN(xserLogger(), "deserialization error: could not evaluate path " << path);
        return;
    }
    record.fromXML(node);
}

TXMLStorage& save(TXMLStorage& store, const Leaf& record)
{
    TXMLDoc message("");
    toMessage(record, message, "/");
    store.write(message);
    return store;
}

TXMLStorage& load(TXMLStorage& store, Leaf& record)
{
    TXMLDoc message("");
    store.read(message);
    fromMessage(record, message, "/");
    return store;
}

std::ostream& writeToStream(std::ostream& out, const Leaf& record)
{
    TXMLDoc message("");
    toMessage(record, message, "/");
    return out << message.toString();
}

std::string escapeXML(const std::string& text)
{
    // The first pass measures the result so that the string is allocated once: "a<b" has 3
    // characters and needs 6.
    size_t newLength = 0;
    for (char c : text) {
        const char* replacement = entity(c);
        newLength += replacement ? std::char_traits<char>::length(replacement) : 1;
    }
    // Each entity is longer than its character, so an equal length means that nothing needs
    // replacing.
    if (newLength == text.size())
        return text;
    std::string out(newLength, '\0');
    size_t newStringCurrentPosition = 0;
    for (char c : text) {
        const char* replacement = entity(c);
        const size_t length = replacement ? std::char_traits<char>::length(replacement) : 1;
        const size_t at = newStringCurrentPosition;
        newStringCurrentPosition += length;
        TASSERT_DEFAULT(newStringCurrentPosition<=newLength);
        // The replacement overwrites exactly as many filler bytes as it is long, so out keeps its
        // size.
        if (replacement)
            out.replace(at, length, replacement);
        else
            out[at] = c;
    }
    return out;
}

}
