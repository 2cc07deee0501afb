/*
 * Holds one libxml2 document and reads or changes it by path. The document is made on first use
 * from the root tag, and is replaced as a whole when text is parsed or another document is moved
 * in. Calls that need a single node go through resolve, which tries the simple path matcher before
 * XPath; those that collect or count nodes try the matcher's select first in the same way. XPath
 * normally runs in one context per thread, shared by all documents, so a context must not be kept
 * across lookups. Node pointers belong to the document and die with it.
 */
#include "xml/txmldoc.h"
#include "xml/txmlnodes.h"
#include "xml/txmlsimplepath.h"

#include "log/tloggerptr.h"
#include "log/tlogtext.h"

#include <libxml/parser.h>
#include <libxml/xpathInternals.h>

#include <algorithm>
#include <climits>
#include <cstring>
#include <ostream>

namespace {
// libxml2 sets up its global locks lazily and racily: threads that make
// their first documents at once can all block forever in its random-number
// lock. Set it up before main, while there is one thread.
const bool kParserReady = (xmlInitParser(), true);

const TLoggerPtr& logger()
{
    static const TLoggerPtr instance = getLogger("Zorbel.RT.XMLC");
    return instance;
}

// Points into text's own buffer, so the result is good only while text lives unchanged. libxml2
// stops at the first NUL.
const xmlChar* xml(const std::string& text)
{
    return reinterpret_cast<const xmlChar*>(text.c_str());
}

// No network, and no parser messages on stderr: failures are logged by us.
const int PARSE_OPTIONS = XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING;

// XPath syntax errors go to the debug log instead of libxml2's stderr.
void xpathError(void*, xmlErrorPtr error)
{
    if (error && error->message)
        LOG4CXX_DEBUG(logger(), "xpath: " << error->message);
}

// doc may be null: the thread's context is made without a document and given one at each lookup.
xmlXPathContextPtr newContext(xmlDocPtr doc)
{
    xmlXPathContextPtr context = xmlXPathNewContext(doc);
    if (context)
        context->error = xpathError;
    return context;
}

// Owns an XPath result and frees it at the end of the scope. Copying is off, since two owners
// would free it twice. A null object is allowed and has size 0.
struct XPathResult
{
    explicit XPathResult(xmlXPathObjectPtr object) : object(object) {}
    ~XPathResult() { xmlXPathFreeObject(object); }
    XPathResult(const XPathResult&) = delete;
    XPathResult& operator=(const XPathResult&) = delete;
    // Also 0 for a result that is not a node set, such as the number an XPath count() gives.
    int size() const
    {
        return object && object->type == XPATH_NODESET && object->nodesetval
            ? object->nodesetval->nodeNr : 0;
    }
    // i must be below size(); nothing is checked here, and a null object would be followed.
    xmlNodePtr at(int i) const { return object->nodesetval->nodeTab[i]; }
    xmlXPathObjectPtr object;
};

// Without an encoding libxml2 writes in the one the document remembers. If the dump gives no
// buffer, the result is an empty string.
std::string serialise(xmlDocPtr doc, const char* encoding)
{
    xmlChar* buffer = nullptr;
    int size = 0;
    if (encoding)
        xmlDocDumpMemoryEnc(doc, &buffer, &size, encoding);
    else
        xmlDocDumpMemory(doc, &buffer, &size);
    std::string text;
    if (buffer)
        text.assign(reinterpret_cast<const char*>(buffer), static_cast<size_t>(size));
    xmlFree(buffer);
    return text;
}
}

TXMLDoc::TXMLDoc(const std::string& rootTag) : _rootTag(rootTag) {}

// Copies the node with its whole subtree, so the source document may be freed afterwards. A null
// node gives an empty root tag and a document without a root.
TXMLDoc::TXMLDoc(xmlNodePtr node) : _rootTag(node && node->name ? reinterpret_cast<const char*>(node->name) : "")
{
    _doc = xmlNewDoc(BAD_CAST "1.0");
    if (node && node->type == XML_DOCUMENT_NODE)
        node = xmlDocGetRootElement(reinterpret_cast<xmlDocPtr>(node));
    // Only an element can be a root; other nodes give a document without one.
    if (node && node->type == XML_ELEMENT_NODE)
        xmlDocSetRootElement(_doc, xmlDocCopyNode(node, _doc, 1));
}

TXMLDoc::~TXMLDoc()
{
    freeDoc();
}

// The context goes first because it points at the document. Leaving _doc null lets doc() start
// afresh from _rootTag.
void TXMLDoc::freeDoc()
{
    resetContext();
    if (_doc)
        xmlFreeDoc(_doc);
    _doc = nullptr;
}

// The caller owns the document returned. A root name of "A" gives a document holding just an empty
// A element.
xmlDocPtr TXMLDoc::makeDoc(const std::string& rootName) const
{
    xmlDocPtr doc = xmlNewDoc(BAD_CAST "1.0");
    xmlDocSetRootElement(doc, xmlNewDocNode(doc, nullptr, xml(rootName), nullptr));
    return doc;
}

// Even a plain read such as toString() creates the document here, which is why reading methods are
// not const.
xmlDocPtr TXMLDoc::doc()
{
    if (!_doc)
        _doc = makeDoc(_rootTag);
    return _doc;
}

namespace {
// Plain, so that it can still be read once the thread's context has ended.
thread_local bool t_contextEnded = false;

// One XPath context per thread, pointed at the document of each lookup:
// making a context registers every XPath function, which cost more than the
// lookups of the many small documents a list of records is read into.
class ThreadContext
{
public:
    ThreadContext() = default;
    ~ThreadContext()
    {
        if (_context)
            xmlXPathFreeContext(_context);
        t_contextEnded = true;
    }
    ThreadContext(const ThreadContext&) = delete;
    ThreadContext& operator=(const ThreadContext&) = delete;

    xmlXPathContextPtr on(xmlDocPtr document)
    {
        // Made at the thread's first XPath lookup. If that fails, the next lookup tries again.
        if (!_context)
            _context = newContext(nullptr);
        if (_context) {
            // As a new context for the document would start.
            _context->doc = document;
            // A node left from the previous lookup may belong to a document that has since been
            // freed.
            _context->node = nullptr;
            _context->contextSize = -1;
            _context->proximityPosition = -1;
        }
        return _context;
    }

private:
    xmlXPathContextPtr _context = nullptr;
};

thread_local ThreadContext t_context;
}

xmlXPathContextPtr TXMLDoc::xpathContext()
{
    // Past the thread's end (an exit handler): a context of the document's own.
    if (t_contextEnded) {
        // Kept for later lookups; freeDoc() drops it together with the document it was made for.
        if (!_context)
            _context = newContext(doc());
        return _context;
    }
    // Valid until the next lookup of this thread, in any document.
    return t_context.on(doc());
}

// Frees only the document's own context. The thread's context may still point at a freed document,
// but on() sets the pointer anew before each use.
void TXMLDoc::resetContext()
{
    if (_context)
        xmlXPathFreeContext(_context);
    _context = nullptr;
}

// Takes ownership of document. It must not be the one already held, because that is freed first.
void TXMLDoc::setDoc(xmlDocPtr document)
{
    freeDoc();
    _doc = document;
}

std::string TXMLDoc::toString()
{
    return serialise(doc(), "UTF-8");
}

// Returns the length given, not whether the text parsed: 40 malformed bytes also return 40. Null
// text or a length of 0 or less returns 0 and leaves the present document alone.
int TXMLDoc::fromBuffer(const char* text, int length)
{
    if (length <= 0 || !text)
        return 0;
    // The text came from outside and may be large: its length and a masked beginning only.
    if (!parseQuietly(text, static_cast<size_t>(length)))
        LOG4CXX_WARN(logger(), "error reading from buffer of size " << length << ", "
                     << TLogText::beginning(
                            std::string(text, strnlen(text, std::min<size_t>(static_cast<size_t>(length), 257)))));
    return length;
}

// The old document is gone even when the new text fails to parse; doc() then makes an empty one
// from _rootTag.
bool TXMLDoc::parseQuietly(const char* text, size_t length)
{
    freeDoc();
    if (!text)
        return false;
    // Stops at a NUL, so a length that counts the terminator works too: "<a/>" with length 5 is
    // parsed as 4 bytes.
    const size_t size = strnlen(text, length);
    // xmlReadMemory takes its size as an int, so a larger one would not survive the cast.
    if (size > static_cast<size_t>(INT_MAX))
        return false;
    _doc = xmlReadMemory(text, static_cast<int>(size), nullptr, "UTF-8", PARSE_OPTIONS);
    return _doc != nullptr;
}

// Finds the one node at path, or null. The caller must not free it, and must not use it after the
// document is replaced.
xmlNodePtr TXMLDoc::resolve(const std::string& path)
{
    xmlDocPtr document = doc();
    if (!document)
        return nullptr;
    // Gives the root element, where XPath would give the document node above it.
    if (path == "/")
        return xmlDocGetRootElement(document);
    xmlNodePtr node = nullptr;
    // True settles the lookup, whatever node holds; only false goes on to XPath.
    if (TXMLSimplePath::selectOne(document, path, node))
        return node;
    // The thread's context: a new one per lookup dominated the cost of storing records.
    xmlXPathContextPtr context = xpathContext();
    if (!context)
        return nullptr;
    XPathResult result(xmlXPathEvalExpression(xml(path), context));
    // Two matches give null just as none does. An element or attribute found belongs to the
    // document, so it outlives the result freed here.
    return result.size() == 1 ? result.at(0) : nullptr;
}

// Does nothing when path does not resolve. libxml2 reads value as XML text with entity references,
// so a literal ampersand must arrive as "&amp;".
void TXMLDoc::setValue(const std::string& path, const std::string& value)
{
    if (xmlNodePtr node = resolve(path))
        xmlNodeSetContent(node, xml(value));
}

// Joins the text of all descendants: <a>1<b>2</b></a> gives "12" for a. A missing node and an
// empty one both give an empty string.
std::string TXMLDoc::getValue(const std::string& path)
{
    xmlNodePtr node = resolve(path);
    if (!node)
        return std::string();
    xmlChar* content = xmlNodeGetContent(node);
    std::string text = content ? reinterpret_cast<const char*>(content) : "";
    xmlFree(content);
    return text;
}

std::string TXMLDoc::getAttribute(const std::string& path, const std::string& name)
{
    return attributeOf(resolve(path), name);
}

// A missing node, a missing attribute and an empty attribute all give an empty string.
std::string TXMLDoc::attributeOf(xmlNodePtr node, const std::string& name)
{
    if (!node)
        return std::string();
    xmlChar* value = xmlGetProp(node, xml(name));
    std::string text = value ? reinterpret_cast<const char*>(value) : "";
    xmlFree(value);
    return text;
}

xmlAttrPtr TXMLDoc::setAttribute(const std::string& path, const std::string& name,
                                 const std::string& value)
{
    return setAttributeOf(resolve(path), name, value);
}

// xmlSetProp overwrites an attribute of the same name instead of adding a second. Null when there
// is no node.
xmlAttrPtr TXMLDoc::setAttributeOf(xmlNodePtr node, const std::string& name, const std::string& value)
{
    return node ? xmlSetProp(node, xml(name), xml(value)) : nullptr;
}

void TXMLDoc::removeAttribute(const std::string& path, const std::string& name)
{
    xmlNodePtr node = resolve(path);
    if (!node)
        return;
    // Frees the attribute, so a pointer setAttribute returned for it earlier is no longer valid.
    if (xmlAttrPtr attribute = xmlHasProp(node, xml(name)))
        xmlRemoveProp(attribute);
}

xmlNodePtr TXMLDoc::addChild(const std::string& path, const std::string& name,
                             const std::string& value)
{
    xmlNodePtr parent = resolve(path);
    if (!parent) {
        LOG4CXX_WARN(logger(), "error finding node at " << path);
        dump();
        return nullptr;
    }
    // Appended after the existing children, even if one has the same name. With a null namespace
    // the child inherits its parent's.
    return xmlNewChild(parent, nullptr, xml(name), xml(value));
}

void TXMLDoc::addNode(const std::string& parentPath, const std::string& name)
{
    xmlNodePtr parent = resolve(parentPath);
    if (!parent) {
        LOG4CXX_WARN(logger(), "error evaluating parent path " << parentPath
                     << " when adding node " << name);
        return;
    }
    xmlNewChild(parent, nullptr, xml(name), nullptr);
}

void TXMLDoc::setSubXml(const std::string& path, TXMLDoc& other, bool firstChild)
{
    if (path == "/" && !_doc)
        _doc = makeDoc(_rootTag);
    xmlNodePtr node = resolve(path);
    if (!node) {
        LOG4CXX_WARN(logger(), "error setting sub-xml: unable to resolve path" << path);
        return;
    }
    if (firstChild) {
        // This may be a text node, such as the white space in front of the first element.
        node = node->children;
        if (!node)
            return;
    }
    // An other that has no document yet gets one from its root tag here, so it contributes an
    // empty root element.
    xmlNodePtr otherRoot = xmlDocGetRootElement(other.doc());
    if (!otherRoot)
        return;
    TXMLNodes::replaceWithCopy(node, otherRoot);
}

// Takes over other's whole document to save a deep copy, or falls back to setSubXml. After a move
// other is empty and starts again from its root tag; after the fallback it keeps its tree.
void TXMLDoc::moveRootFrom(TXMLDoc& other)
{
    xmlDocPtr taken = other._doc;
    xmlNodePtr root = taken ? xmlDocGetRootElement(taken) : nullptr;
    // Moving brings along everything in the document, so one with a comment beside its root or
    // with a DTD takes the copying way, which carries over the root alone.
    if (!root || taken->children != root || taken->last != root || taken->intSubset || taken->extSubset) {
        setSubXml("/", other);
        return;
    }
    // other's own context points at the document about to change hands, and its _doc must be null
    // before setDoc() so that the document has one owner.
    other.resetContext();
    other._doc = nullptr;
    // The fields xmlNewDoc sets, so that the declaration written and what
    // the document tells of itself are those of the copy.
    if (!xmlStrEqual(taken->version, BAD_CAST "1.0")) {
        xmlFree(const_cast<xmlChar*>(taken->version));
        taken->version = xmlStrdup(BAD_CAST "1.0");
    }
    xmlFree(const_cast<xmlChar*>(taken->encoding));
    taken->encoding = nullptr;
    xmlFree(const_cast<xmlChar*>(taken->URL));
    taken->URL = nullptr;
    taken->standalone = -1;
    taken->compression = -1;
    taken->parseFlags = 0;
    taken->properties = XML_DOC_USERBUILT;
    taken->charset = XML_CHAR_ENCODING_UTF8;
    setDoc(taken);
}

void TXMLDoc::addSubXml(const std::string& parentPath, TXMLDoc& other)
{
    xmlNodePtr parent = resolve(parentPath);
    if (!parent) {
        LOG4CXX_WARN(logger(), "error adding sub-xml: unable to resolve parent path " << parentPath);
        return;
    }
    xmlNodePtr otherRoot = xmlDocGetRootElement(other.doc());
    // Appended as the last child. The copy is made for this document, so other keeps its tree and
    // may be freed.
    if (otherRoot)
        xmlAddChild(parent, xmlDocCopyNode(otherRoot, doc(), 1));
}

void TXMLDoc::remove(const std::string& path)
{
    // Removing the root drops the whole document. The next use makes an empty one from _rootTag,
    // which can differ from the name removed: a document built as "A" that parsed <B/> becomes an
    // empty A.
    if (path == "/" || path == "/" + rootName()) {
        freeDoc();
        return;
    }
    xmlNodePtr node = resolve(path);
    if (!node) {
        LOG4CXX_WARN(logger(), "error deleting " << path);
        return;
    }
    // xmlFreeNode does not detach the node, so without this the parent would keep pointing at
    // freed memory.
    xmlUnlinkNode(node);
    xmlFreeNode(node);
}

bool TXMLDoc::equals(TXMLDoc& other)
{
    // One encoding for both sides, so that a parsed document (which remembers
    // its encoding) and one built here compare by content alone.
    auto normalised = [](xmlDocPtr document) {
        // Written, parsed and written again, so that both sides have the form a parse gives: an
        // element with an empty text node is first written <a></a>, then <a/>. White space and
        // attribute order still count.
        std::string first = serialise(document, "UTF-8");
        xmlDocPtr reparsed = xmlReadMemory(first.data(), static_cast<int>(first.size()), nullptr,
                                           nullptr, PARSE_OPTIONS);
        // Text that does not parse again, such as that of a document without a root, is compared
        // as first written.
        if (!reparsed)
            return first;
        std::string second = serialise(reparsed, "UTF-8");
        xmlFreeDoc(reparsed);
        return second;
    };
    return normalised(doc()) == normalised(other.doc());
}

void TXMLDoc::dump()
{
    // A document holds the user's data (names, addresses, messages): DEBUG only.
    LOG4CXX_DEBUG(logger(), TLogText::loggable(serialise(doc(), nullptr)));
}

std::string TXMLDoc::rootName()
{
    xmlNodePtr root = xmlDocGetRootElement(doc());
    if (!root || !root->name || !*root->name)
        return _rootTag;
    return reinterpret_cast<const char*>(root->name);
}

// The caller must free the result, for which XPathResult serves. Null means the path failed or
// gave something other than a node set; no matches give an empty set, not null.
xmlXPathObjectPtr TXMLDoc::selectNodes(const std::string& path)
{
    xmlXPathContextPtr context = xpathContext();
    xmlXPathObjectPtr object = context ? xmlXPathEvalExpression(xml(path), context) : nullptr;
    if (!object) {
        LOG4CXX_WARN(logger(), "path " << path << " not found\n");
        return nullptr;
    }
    if (object->type != XPATH_NODESET) {
        LOG4CXX_WARN(logger(), "path " << path << " does not resolve to any nodes\n");
        xmlXPathFreeObject(object);
        return nullptr;
    }
    return object;
}

// Appends to values without clearing it. Nodes without direct text are logged and left out, so
// there can be fewer values than matches.
void TXMLDoc::getValues(const std::string& path, std::vector<std::string>& values)
{
    std::vector<xmlNodePtr> nodes;
    if (!TXMLSimplePath::select(doc(), path, nodes)) {
        XPathResult result(selectNodes(path));
        if (!result.object)
            return;
        for (int i = 0; i < result.size(); ++i)
            nodes.push_back(result.at(i));
    }
    for (xmlNodePtr node : nodes) {
        // Only an element's first child is read: <a>x<b/>y</a> gives "x", and <a><b/>y</a> gives
        // nothing.
        xmlNodePtr taken = node->type == XML_ELEMENT_NODE && node->children ? node->children : node;
        if ((taken->type == XML_TEXT_NODE || taken->type == XML_CDATA_SECTION_NODE) && taken->content)
            values.emplace_back(reinterpret_cast<const char*>(taken->content));
        else
            LOG4CXX_WARN(logger(), "node " << (node->name ? reinterpret_cast<const char*>(node->name) : "")
                         << " found at path " << path << " does not have any content\n");
    }
}

// Each match becomes a document of its own, so later changes to it do not reach this one.
void TXMLDoc::getValues(const std::string& path, std::vector<std::shared_ptr<TXMLDoc>>& values)
{
    std::vector<xmlNodePtr> nodes;
    if (TXMLSimplePath::select(doc(), path, nodes)) {
        for (xmlNodePtr node : nodes)
            values.push_back(std::make_shared<TXMLDoc>(node));
        return;
    }
    XPathResult result(selectNodes(path));
    if (!result.object)
        return;
    for (int i = 0; i < result.size(); ++i)
        values.push_back(std::make_shared<TXMLDoc>(result.at(i)));
}

int TXMLDoc::count(const std::string& path)
{
    std::vector<xmlNodePtr> nodes;
    if (TXMLSimplePath::select(doc(), path, nodes))
        return static_cast<int>(nodes.size());
    xmlXPathContextPtr context = xpathContext();
    // No match gives 0 quietly; a path that fails or yields no node set gives 0 with a warning.
    XPathResult result(context ? xmlXPathEvalExpression(xml(path), context) : nullptr);
    if (!result.object || result.object->type != XPATH_NODESET) {
        LOG4CXX_WARN(logger(), "path " << path << "does not resolve to any nodes\n");
        return 0;
    }
    return result.size();
}

// Follows resolve(), so a path for which XPath finds two nodes counts as not existing.
bool TXMLDoc::exists(const std::string& path)
{
    return resolve(path) != nullptr;
}

void TXMLDoc::reset(const std::string& rootName)
{
    freeDoc();
    // _rootTag keeps its old value, so after a later remove("/") the document starts again under
    // that name, not this one.
    _doc = makeDoc(rootName);
}

std::string TXMLDoc::childName(const std::string& path)
{
    xmlNodePtr node = resolve(path);
    if (!node)
        return std::string();
    if (!node->children) {
        LOG4CXX_WARN(logger(), "node has no children\n");
        return std::string();
    }
    // Passes over text and comments: <a> <b/></a> gives "b".
    for (xmlNodePtr child = node->children; child; child = child->next)
        if (child->type == XML_ELEMENT_NODE)
            return reinterpret_cast<const char*>(child->name);
    LOG4CXX_WARN(logger(), "node has no element children\n");
    return std::string();
}

bool TXMLDoc::isAbandoned() const
{
    return false;
}

std::unique_ptr<TXMLDoc> TXMLDoc::clone()
{
    // The copy has the default root tag, not this one's, which shows if its document is later
    // dropped. Only the root is copied; comments beside it and a DTD stay behind.
    auto copy = std::make_unique<TXMLDoc>();
    xmlDocPtr document = xmlNewDoc(BAD_CAST "1.0");
    if (xmlNodePtr root = xmlDocGetRootElement(doc()))
        xmlDocSetRootElement(document, xmlDocCopyNode(root, document, 1));
    copy->setDoc(document);
    return copy;
}

// Copies the node at path with its subtree, or with contentOnly what is inside it. For
// <a><b/><c/></a>, contentOnly with an empty newRoot gives b alone, and with newRoot "r" gives
// <r><b/><c/></r>. Null when the path does not resolve or there is no element to copy.
std::shared_ptr<TXMLDoc> TXMLDoc::getCopy(const std::string& path, bool contentOnly,
                                          const std::string& newRoot)
{
    xmlNodePtr node = resolve(path);
    if (!node) {
        LOG4CXX_WARN(logger(), "get: error resolving node at " << path);
        return nullptr;
    }
    if (node->type != XML_ELEMENT_NODE && node->type != XML_DOCUMENT_NODE) {
        LOG4CXX_WARN(logger(), "get: error bad node type at " << path << ", " << node->type);
        return nullptr;
    }
    if (!contentOnly) {
        // Stepping down to the root element lets the new document take its root tag from the
        // element's name.
        if (node->type == XML_DOCUMENT_NODE)
            node = xmlDocGetRootElement(doc());
        return std::make_shared<TXMLDoc>(node);
    }
    if (newRoot.empty()) {
        for (xmlNodePtr child = node->children; child; child = child->next)
            if (child->type == XML_ELEMENT_NODE)
                return std::make_shared<TXMLDoc>(child);
        return nullptr;
    }
    auto copy = std::make_shared<TXMLDoc>(newRoot);
    xmlNodePtr root = xmlDocGetRootElement(copy->doc());
    // Text and comments are copied as well, in their order.
    for (xmlNodePtr child = node->children; child; child = child->next)
        xmlAddChild(root, xmlDocCopyNode(child, copy->doc(), 1));
    return copy;
}

// Takes a non-const reference because toString() may have to create the document.
std::ostream& operator<<(std::ostream& out, TXMLDoc& message)
{
    return out << message.toString();
}
