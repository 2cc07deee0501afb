/*
 * Wraps a libxml2 tree that is built on first use, from the store if there is one and otherwise as
 * a lone root element. Public operations take the lock, find their node through resolve() or an
 * XPath query, and after most edits call changed(), which drops the cached query context and
 * passes the document to the store. The tree is owned here, so nodes going to another document are
 * deep-copied. Operations call each other while holding the lock, so a lock supplied by a derived
 * class must nest.
 */
#include "link/xml/txmldoc.h"

#include "link/base/tstatus.h"

#include <libxml/parser.h>
#include <libxml/xpathInternals.h>

#include <cstring>

namespace wexmar {

namespace {
// No network access while parsing, and no messages on stderr.
const int PARSE_OPTIONS = XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING;

// The result points into the string and is valid only as long as the string lives unchanged.
const xmlChar* xml(const std::string& text)
{
    return reinterpret_cast<const xmlChar*>(text.c_str());
}

// Copies the characters and leaves freeing to the caller; null becomes an empty string.
std::string text(const xmlChar* value)
{
    return value ? reinterpret_cast<const char*>(value) : "";
}

void quietXPathError(void*, xmlErrorPtr) {}

xmlXPathContextPtr newContext(xmlDocPtr document)
{
    xmlXPathContextPtr context = xmlXPathNewContext(document);
    if (context)
        context->error = quietXPathError;
    return context;
}

// Frees the XPath result when it goes.
struct XPathResult
{
    explicit XPathResult(xmlXPathObjectPtr object) : object(object) {}
    ~XPathResult() { xmlXPathFreeObject(object); }
    XPathResult(const XPathResult&) = delete;
    XPathResult& operator=(const XPathResult&) = delete;
    bool isNodeSet() const { return object && object->type == XPATH_NODESET; }
    // A number, string or failed evaluation counts as 0, and so does an empty node set, for which
    // libxml2 may leave the table null.
    int size() const { return isNodeSet() && object->nodesetval ? object->nodesetval->nodeNr : 0; }
    // Valid only for an index below size(), which also guarantees that the table exists.
    xmlNodePtr at(int i) const { return object->nodesetval->nodeTab[i]; }
    xmlXPathObjectPtr object;
};

std::string serialise(xmlDocPtr document)
{
    if (!document)
        return std::string();
    xmlChar* buffer = nullptr;
    int size = 0;
    xmlDocDumpMemoryEnc(document, &buffer, &size, "UTF-8");
    std::string out = buffer ? std::string(reinterpret_cast<const char*>(buffer), static_cast<size_t>(size)) : "";
    xmlFree(buffer);
    return out;
}

// Writes, parses and writes again, so equal trees compare as equal text. If the first text does
// not parse, as with the empty text of a null document, it is returned as it is.
std::string normalised(xmlDocPtr document)
{
    const std::string first = serialise(document);
    xmlDocPtr again = xmlReadMemory(first.data(), static_cast<int>(first.size()), nullptr, "UTF-8", PARSE_OPTIONS);
    if (!again)
        return first;
    const std::string second = serialise(again);
    xmlFreeDoc(again);
    return second;
}
}

TXMLDoc::TXMLDoc(const std::string& name) : _name(name) {}

// "Empty" becomes the root name when the store has nothing usable.
TXMLDoc::TXMLDoc(std::unique_ptr<TXMLDocStore> store) : _name("Empty"), _store(std::move(store)) {}

// Takes a deep copy, so the new document does not depend on the source tree. For a document node
// its root element is copied; a node of another type, such as text, leaves a document without a
// root.
TXMLDoc::TXMLDoc(xmlNodePtr node) : _name(node && node->name ? text(node->name) : "")
{
    _doc = xmlNewDoc(BAD_CAST "1.0");
    if (node && node->type == XML_DOCUMENT_NODE)
        node = xmlDocGetRootElement(reinterpret_cast<xmlDocPtr>(node));
    if (node && node->type == XML_ELEMENT_NODE)
        xmlDocSetRootElement(_doc, xmlDocCopyNode(node, _doc, 1));
}

TXMLDoc::~TXMLDoc()
{
    // Changes held back for a lazy store are written now, while the tree still exists. Derived
    // parts are already destroyed, so virtual calls made during the write reach the base versions.
    if (_dirty && _store)
        _store->write(*this);
    freeDocument();
}

xmlDocPtr TXMLDoc::newDocument(const std::string& rootName) const
{
    xmlDocPtr document = xmlNewDoc(BAD_CAST "1.0");
    xmlDocSetRootElement(document, xmlNewDocNode(document, nullptr, xml(rootName), nullptr));
    return document;
}

// The context points into the tree and must go first.
void TXMLDoc::freeDocument()
{
    resetContext();
    if (_doc)
        xmlFreeDoc(_doc);
    _doc = nullptr;
}

// Returns the tree, loading or creating it when there is none. Null means that the store could not
// be read; _loaded then stays false, so the next call tries again.
xmlDocPtr TXMLDoc::doc()
{
    if (_doc)
        return _doc;
    if (_store && !_loaded && _store->exists()) {
        // Stops a changed() call made while reading from writing the file back or marking the
        // document dirty.
        _reading = true;
        const bool read = _store->read(*this);
        _reading = false;
        if (!read)
            return nullptr;
        _loaded = true;
        _dirty = false;
        if (_doc)
            return _doc;
        // Empty or unparsable: start afresh and keep that instead.
        _doc = newDocument(_name);
        changed();
        return _doc;
    }
    // Nothing to read: the new tree exists in memory only and reaches the store with the first
    // change.
    _loaded = true;
    _doc = newDocument(_name);
    return _doc;
}

// Cached for the queries that may match many nodes; it stays valid until the next change or
// replacement of the tree.
xmlXPathContextPtr TXMLDoc::xpathContext()
{
    if (!_context) {
        if (xmlDocPtr document = doc())
            _context = newContext(document);
    }
    return _context;
}

void TXMLDoc::resetContext()
{
    if (_context)
        xmlXPathFreeContext(_context);
    _context = nullptr;
}

// Takes ownership of the tree. Null is accepted, as after a failed parse, and the next doc() call
// then supplies one.
void TXMLDoc::setDoc(xmlDocPtr document)
{
    freeDocument();
    _doc = document;
}

// The plain document has no lock; the empty holder lets callers treat both kinds alike.
TXMLDoc::Holder TXMLDoc::lock()
{
    return Holder();
}

TXMLDoc::Holder TXMLDoc::lockWith(TXMLDoc& other)
{
    if (&other == this)
        return lock();
    // Two documents are always locked in one order (by address), so two
    // threads copying between them in opposite directions cannot deadlock.
    TXMLDoc& first = this < &other ? *this : other;
    TXMLDoc& second = this < &other ? other : *this;
    Holder one = first.lock();
    Holder two = second.lock();
    return std::make_shared<std::pair<Holder, Holder>>(std::move(one), std::move(two));
}

// The cached context is dropped in every case, even when nothing is written, because it may refer
// to nodes that are gone. A lazy store gets the document in the destructor, another one
// immediately.
void TXMLDoc::changed()
{
    resetContext();
    if (!_store || _reading)
        return;
    if (_store->writesLazily())
        _dirty = true;
    else
        _store->write(*this);
}

// Finds the single node at a path. The status is written only for a bad expression (404) or a
// match count other than one (300); on success, and when there is no tree, it keeps the caller's
// value.
xmlNodePtr TXMLDoc::resolve(const std::string& path, int32_t& status)
{
    xmlDocPtr document = doc();
    if (!document)
        return nullptr;
    // Gives the root element, where XPath itself would select the document node above it.
    if (path == "/")
        return xmlDocGetRootElement(document);
    xmlXPathContextPtr context = newContext(document);
    XPathResult result(context ? xmlXPathEvalExpression(xml(path), context) : nullptr);
    if (context)
        xmlXPathFreeContext(context);
    if (!result.isNodeSet()) {
        status = failureStatus(404);
        return nullptr;
    }
    if (result.size() != 1) {
        status = failureStatus(300);
        return nullptr;
    }
    // The result object is freed on return, but the node belongs to the tree and stays valid until
    // the tree changes.
    return result.at(0);
}

xmlNodePtr TXMLDoc::resolve(const std::string& path)
{
    int32_t ignored = STATUS_OK;
    return resolve(path, ignored);
}

std::string TXMLDoc::toString()
{
    Holder hold = lock();
    return serialise(doc());
}

// The length is an upper limit: parsing ends at the first NUL before it. It is returned unchanged
// even when the text does not parse, so it says nothing about success.
int TXMLDoc::fromBuffer(const char* buffer, int length)
{
    Holder hold = lock();
    if (length > 0 && buffer) {
        const size_t size = strnlen(buffer, static_cast<size_t>(length));
        setDoc(xmlReadMemory(buffer, static_cast<int>(size), nullptr, "UTF-8", PARSE_OPTIONS));
    }
    // Runs for an empty buffer too, so a store is written even though the tree was kept.
    changed();
    return length;
}

void TXMLDoc::setValue(const std::string& path, const std::string& value)
{
    Holder hold = lock();
    if (xmlNodePtr node = resolve(path)) {
        // libxml2 reads the value as XML content: "x &amp; y" is stored as "x & y", so a literal
        // ampersand must arrive escaped.
        xmlNodeSetContent(node, xml(value));
        changed();
    }
}

std::string TXMLDoc::getValue(const std::string& path)
{
    Holder hold = lock();
    xmlNodePtr node = resolve(path);
    if (!node)
        return std::string();
    xmlChar* content = xmlNodeGetContent(node);
    const std::string value = text(content);
    xmlFree(content);
    return value;
}

std::string TXMLDoc::getAttribute(const std::string& path, const std::string& name)
{
    Holder hold = lock();
    xmlNodePtr node = resolve(path);
    if (!node)
        return std::string();
    xmlChar* value = xmlGetProp(node, xml(name));
    const std::string out = text(value);
    xmlFree(value);
    return out;
}

void TXMLDoc::setAttribute(const std::string& path, const std::string& name, const std::string& value)
{
    Holder hold = lock();
    if (xmlNodePtr node = resolve(path))
        xmlSetProp(node, xml(name), xml(value));
}

void TXMLDoc::addChild(const std::string& path, const std::string& name, const std::string& value)
{
    Holder hold = lock();
    xmlNodePtr parent = resolve(path);
    if (!parent) {
        dump();
        return;
    }
    // The value follows the same rule as in setValue(): entities in it are decoded.
    xmlNewChild(parent, nullptr, xml(name), xml(value));
    changed();
}

void TXMLDoc::addNode(const std::string& path, const std::string& name)
{
    Holder hold = lock();
    if (xmlNodePtr parent = resolve(path)) {
        xmlNewChild(parent, nullptr, xml(name), nullptr);
        changed();
    }
}

// Copies the node itself, all its children under a new root, or just its first child, depending on
// the last two arguments. Null means no single match or nothing to copy.
std::shared_ptr<TXMLDoc> TXMLDoc::getCopy(const std::string& path, bool childrenOnly, const std::string& rootName)
{
    Holder hold = lock();
    xmlNodePtr node = resolve(path);
    if (!node)
        return nullptr;
    if (!childrenOnly)
        return makeCopy(node);
    if (node->type != XML_ELEMENT_NODE && node->type != XML_DOCUMENT_NODE)
        return nullptr;
    if (!rootName.empty()) {
        std::shared_ptr<TXMLDoc> copy = makeEmpty(rootName);
        xmlNodePtr root = xmlDocGetRootElement(copy->doc());
        for (xmlNodePtr child = node->children; child; child = child->next)
            xmlAddChild(root, xmlDocCopyNode(child, copy->doc(), 1));
        return copy;
    }
    xmlNodePtr first = node->children;
    if (!first)
        return nullptr;
    // Passes over indentation before the first element, but only if something follows it; a lone
    // text node is kept.
    if (skipsLeadingText() && first->type == XML_TEXT_NODE && first->next)
        first = first->next;
    return makeCopy(first);
}

int32_t TXMLDoc::setSubXml(const std::string& path, TXMLDoc& other, bool firstChild)
{
    Holder hold = lockWith(other);
    int32_t status = STATUS_OK;
    // The root is about to be replaced, so a temporary one is made instead of reading the store
    // first.
    if (path == "/" && !_doc)
        reset(_name);
    xmlNodePtr node = resolve(path, status);
    if (!node)
        return status;
    if (firstChild) {
        // The first child may be a text node, which is then what gets replaced.
        node = node->children;
        if (!node)
            return STATUS_OK;
    }
    xmlNodePtr otherRoot = xmlDocGetRootElement(other.doc());
    if (!otherRoot)
        return STATUS_OK;
    // Copied before the old node is removed, so the source is still whole even when both documents
    // are the same.
    xmlNodePtr copy = xmlDocCopyNode(otherRoot, doc(), 1);
    xmlReplaceNode(node, copy);
    xmlFreeNode(node);
    changed();
    return STATUS_OK;
}

int32_t TXMLDoc::addSubXml(const std::string& path, TXMLDoc& other)
{
    Holder hold = lockWith(other);
    int32_t status = STATUS_OK;
    xmlNodePtr parent = resolve(path, status);
    if (!parent)
        return status;
    if (xmlNodePtr otherRoot = xmlDocGetRootElement(other.doc()))
        xmlAddChild(parent, xmlDocCopyNode(otherRoot, doc(), 1));
    // Reached even if the other document has no root and nothing was added.
    changed();
    return STATUS_OK;
}

int32_t TXMLDoc::remove(const std::string& path)
{
    Holder hold = lock();
    // For a stored document, removing the root means removing the stored file as well. Without a
    // store the root is unlinked like any other node.
    if (_store && (path == "/" || path == "/" + rootName())) {
        freeDocument();
        _store->remove();
        // Otherwise the destructor would write the removed document back to a lazy store.
        _dirty = false;
        return STATUS_OK;
    }
    int32_t status = STATUS_OK;
    xmlNodePtr node = resolve(path, status);
    if (!node)
        return status;
    xmlUnlinkNode(node);
    xmlFreeNode(node);
    changed();
    return STATUS_OK;
}

bool TXMLDoc::equals(TXMLDoc& other)
{
    Holder hold = lockWith(other);
    return normalised(doc()) == normalised(other.doc());
}

void TXMLDoc::dump()
{
    Holder hold = lock();
    serialise(doc());
}

// Loads the document if needed; without a root element the name given at construction is returned.
std::string TXMLDoc::rootName()
{
    Holder hold = lock();
    xmlNodePtr root = xmlDocGetRootElement(doc());
    return root && root->name ? text(root->name) : _name;
}

// Appends to the vector without clearing it. Only the first child of an element is looked at, so
// content "a", a nested element and "c" gives "a", where getValue() joins everything. Elements
// that are empty or start with another element add nothing, so the vector can be shorter than the
// match count.
void TXMLDoc::getValues(const std::string& xpath, std::vector<std::string>& values)
{
    Holder hold = lock();
    xmlXPathContextPtr context = xpathContext();
    XPathResult result(context ? xmlXPathEvalExpression(xml(xpath), context) : nullptr);
    for (int i = 0; i < result.size(); ++i) {
        xmlNodePtr node = result.at(i);
        if (node->type == XML_ELEMENT_NODE && node->children)
            node = node->children;
        if ((node->type == XML_TEXT_NODE || node->type == XML_CDATA_SECTION_NODE) && node->content)
            values.push_back(text(node->content));
    }
}

void TXMLDoc::getValues(const std::string& xpath, std::vector<std::shared_ptr<TXMLDoc>>& values)
{
    Holder hold = lock();
    xmlXPathContextPtr context = xpathContext();
    XPathResult result(context ? xmlXPathEvalExpression(xml(xpath), context) : nullptr);
    // Each match becomes an independent plain document without a lock, even when this one has a
    // lock.
    for (int i = 0; i < result.size(); ++i)
        values.push_back(std::make_shared<TXMLDoc>(result.at(i)));
}

int TXMLDoc::count(const std::string& xpath)
{
    Holder hold = lock();
    xmlXPathContextPtr context = xpathContext();
    XPathResult result(context ? xmlXPathEvalExpression(xml(xpath), context) : nullptr);
    return result.size();
}

bool TXMLDoc::exists(const std::string& path)
{
    Holder hold = lock();
    return resolve(path) != nullptr;
}

// Does not call changed(), so a store keeps its old content until a later change writes the new
// tree.
void TXMLDoc::reset(const std::string& rootName)
{
    Holder hold = lock();
    freeDocument();
    _doc = newDocument(rootName);
}

std::string TXMLDoc::childName(const std::string& path)
{
    Holder hold = lock();
    xmlNodePtr node = resolve(path);
    // Looks at the first child of whatever type, so leading whitespace gives "text" and not an
    // element name.
    return node && node->children ? text(node->children->name) : std::string();
}

std::shared_ptr<TXMLDoc> TXMLDoc::clone()
{
    // setSubXml takes both documents' locks in their one order.
    std::shared_ptr<TXMLDoc> copy = makeEmpty("copy");
    // The name "copy" is temporary: replacing the root at "/" gives the clone the root element of
    // this document.
    copy->setSubXml("/", *this);
    return copy;
}

std::shared_ptr<TXMLDoc> TXMLDoc::makeCopy(xmlNodePtr node)
{
    return std::make_shared<TXMLDoc>(node);
}

std::shared_ptr<TXMLDoc> TXMLDoc::makeEmpty(const std::string& name)
{
    return std::make_shared<TXMLDoc>(name);
}

}
