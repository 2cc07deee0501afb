#pragma once
#include <libxml/tree.h>
#include <libxml/xpath.h>

#include <iosfwd>
#include <memory>
#include <string>
#include <vector>

// The one XML document type of the system: every message, stored XML file and
// request of the browser pages or the add-in is a TXMLDoc or derives from it.
//
// Paths: every path argument is an XPath expression evaluated against the
// whole document (build them with TXPath); "/" stands for the root element.
// Single-node operations go through resolve(), which answers a node only when
// the path selects exactly one: a path that matches several nodes is treated
// like one that matches none.
//
// The document is made lazily: until something is parsed or set, the first use
// creates a version "1.0" document with an empty root element named after the
// root tag.
//
// Failures (unparsable text, paths that select nothing) are logged at WARN on
// "Zorbel.RT.XMLC" and answered with an empty result; nothing throws. What is
// logged of a document or a text goes through TLogText: secrets masked,
// outside bytes escaped.
//
// Not locked: a document belongs to one thread at a time.
class TXMLDoc
{
public:
    // A document whose root element, once made, is named rootTag.
    explicit TXMLDoc(const std::string& rootTag = std::string());
    // A document whose root element is a deep copy of node; the root tag is
    // the node's name.
    explicit TXMLDoc(xmlNodePtr node);
    virtual ~TXMLDoc();
    TXMLDoc(const TXMLDoc&) = delete;
    TXMLDoc& operator=(const TXMLDoc&) = delete;

    // The document as UTF-8 text, unindented: the XML declaration, a line
    // feed, the root element, a line feed.
    virtual std::string toString();
    // Parses text (up to its first NUL, never beyond length bytes) and
    // replaces the document with it. Length 0 does nothing and returns 0.
    // Unparsable text leaves the document absent (the next use makes an empty
    // root element) and logs a warning; the length is returned either way.
    virtual int fromBuffer(const char* text, int length);
    // Parses as fromBuffer does, but logs nothing and answers whether the text
    // was well-formed: for text from other peers, whose content stays out of
    // the log.
    bool parseQuietly(const char* text, size_t length);

    // Replaces the content of the selected node. The text is element content
    // in which entity references are interpreted: escape raw text first with
    // TSerialXML::escapeXML.
    virtual void setValue(const std::string& path, const std::string& value);
    // All text of the selected node's subtree; "" when unresolved or empty.
    virtual std::string getValue(const std::string& path);
    // The attribute's value; "" when the node or the attribute is missing.
    virtual std::string getAttribute(const std::string& path, const std::string& name);
    // Creates or replaces an attribute; null when the path does not resolve.
    virtual xmlAttrPtr setAttribute(const std::string& path, const std::string& name,
                                    const std::string& value);
    // Appends <name>value</name> as the last child of the selected node (the
    // value is element content, as for setValue). Null, a warning and a dump
    // of the document when the path does not resolve.
    virtual xmlNodePtr addChild(const std::string& path, const std::string& name,
                                const std::string& value);
    // Appends an empty element as the last child of the selected node.
    virtual void addNode(const std::string& parentPath, const std::string& name);
    // Replaces the selected node (with firstChild: its first child) by a deep
    // copy of other's root element. Path "/" on an absent document makes the
    // document first.
    virtual void setSubXml(const std::string& path, TXMLDoc& other, bool firstChild = false);
    // What setSubXml("/", other) leaves, without copying a node when other's
    // document holds its root element alone: this document then takes
    // other's, set back to what a made document declares, and other is left
    // absent. Anything beside the root (a DTD, a comment, a processing
    // instruction) is left behind by a copy, so such a document is copied.
    void moveRootFrom(TXMLDoc& other);
    // Appends a deep copy of other's root element to the selected node.
    virtual void addSubXml(const std::string& parentPath, TXMLDoc& other);
    // Removes the selected node. "/" or "/<root name>" drops the whole
    // document, which is made anew at its next use.
    virtual void remove(const std::string& path);
    // Equal when both documents, serialised, re-parsed and serialised again,
    // give the same bytes.
    virtual bool equals(TXMLDoc& other);
    // Logs the document (secrets masked) at DEBUG on "Zorbel.RT.XMLC".
    virtual void dump();
    // The root element's name; the root tag when the root has no name.
    virtual std::string rootName();
    // Appends the text of every selected node, in node-set order. A selected
    // element contributes its first child's text; nodes without text are
    // skipped with a warning.
    virtual void getValues(const std::string& path, std::vector<std::string>& values);
    // Appends a new document for each selected node, holding a deep copy of it.
    virtual void getValues(const std::string& path,
                           std::vector<std::shared_ptr<TXMLDoc>>& values);
    // How many nodes the path selects (may be more than one).
    virtual int count(const std::string& path);
    // Whether the path selects exactly one node.
    virtual bool exists(const std::string& path);
    // Drops the document and makes a new one with an empty root element named
    // rootName; the stored root tag stays as it was.
    virtual void reset(const std::string& rootName);
    // The name of the first element child of the selected node, or "".
    virtual std::string childName(const std::string& path);
    // Whether the sender of this message is known to be gone (a request whose
    // connection closed). A plain document answers false.
    virtual bool isAbandoned() const;
    // A copy whose root element is a deep copy of this document's root; its
    // root tag is empty.
    virtual std::unique_ptr<TXMLDoc> clone();
    // The one node the path selects, or null (see the class comment).
    virtual xmlNodePtr resolve(const std::string& path);
    // The libxml2 document, made when absent. Owned by this object.
    virtual xmlDocPtr doc();
    // The XPath context used by getValues and count, made when absent and
    // dropped whenever the document is replaced. Owned by this object.
    virtual xmlXPathContextPtr xpathContext();
    // Frees the current document and takes ownership of document (may be null).
    virtual void setDoc(xmlDocPtr document);
    // Frees the cached XPath context.
    virtual void resetContext();

    // The attribute of node; "" when node or the attribute is missing.
    static std::string attributeOf(xmlNodePtr node, const std::string& name);
    // Creates or replaces the attribute of node; null when node is null.
    static xmlAttrPtr setAttributeOf(xmlNodePtr node, const std::string& name, const std::string& value);

    // Removes the attribute when present.
    void removeAttribute(const std::string& path, const std::string& name);
    // A new document copied from the selected node, or an empty pointer when
    // the path does not resolve.
    // - contentOnly false: its root is a deep copy of the node.
    // - contentOnly true, newRoot empty: its root is a deep copy of the node's
    //   first element child (empty pointer when it has none).
    // - contentOnly true, newRoot given: its root is a new element newRoot
    //   holding deep copies of all the node's children, in order.
    std::shared_ptr<TXMLDoc> getCopy(const std::string& path, bool contentOnly,
                                     const std::string& newRoot = std::string());

private:
    // The node set the path selects, or null (with a warning) when it selects
    // none or is no node set. The caller frees it.
    xmlXPathObjectPtr selectNodes(const std::string& path);
    void freeDoc();
    xmlDocPtr makeDoc(const std::string& rootName) const;

    xmlDocPtr _doc = nullptr;
    xmlXPathContextPtr _context = nullptr;
    std::string _rootTag;
};

// Writes the document's toString().
std::ostream& operator<<(std::ostream& out, TXMLDoc& message);
