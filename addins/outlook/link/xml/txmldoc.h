#pragma once
#include "link/xml/txmldocstore.h"

#include <libxml/tree.h>
#include <libxml/xpath.h>

#include <cstdint>
#include <memory>
#include <utility>
#include <string>
#include <vector>

namespace wexmar {

// The add-in's XML document: messages, documents parsed from received bytes
// and storage files. Nodes are addressed by XPath; "/" is the root element.
// A path that selects no node gives 404 << 16 when the XPath gives no node set
// and 300 << 16 when it selects none or several. Operations never throw and
// never log: a failed path reads "" and writes nothing.
//
// The libxml2 document is made at first use: read from the store when one is
// given and its file exists, else new with a root element named after the
// document. A document with a store writes itself at every change.
//
// Not locked: one thread at a time (TLockedXMLDoc locks).
class TXMLDoc
{
public:
    // Held while an operation runs; empty for an unlocked document.
    using Holder = std::shared_ptr<void>;

    explicit TXMLDoc(const std::string& name);
    // A document kept in the store; named "Empty".
    explicit TXMLDoc(std::unique_ptr<TXMLDocStore> store);
    // A new document whose root element is a deep copy of the node.
    explicit TXMLDoc(xmlNodePtr node);
    // Writes a dirty document to its store first.
    virtual ~TXMLDoc();
    TXMLDoc(const TXMLDoc&) = delete;
    TXMLDoc& operator=(const TXMLDoc&) = delete;

    // UTF-8 text with the XML declaration, not indented.
    std::string toString();
    // Parses the text (up to its first NUL) as the new document when length is
    // above 0; unparsable text leaves no document. Marks the document changed
    // either way; returns length.
    int fromBuffer(const char* text, int length);
    // The text is element content: "&" starts a reference.
    void setValue(const std::string& path, const std::string& text);
    // All text of the node's subtree.
    std::string getValue(const std::string& path);
    std::string getAttribute(const std::string& path, const std::string& name);
    // Does not mark the document changed.
    void setAttribute(const std::string& path, const std::string& name, const std::string& value);
    void addChild(const std::string& path, const std::string& name, const std::string& text);
    void addNode(const std::string& path, const std::string& name);
    // A new document from the node (childrenOnly false); from all its
    // children under a new root named rootName; or, with rootName empty, from
    // its first child. Null when the path or the node does not fit.
    std::shared_ptr<TXMLDoc> getCopy(const std::string& path, bool childrenOnly,
                                     const std::string& rootName = std::string());
    // Replaces the node (with firstChild: its first child) by a copy of the
    // other's root element.
    int32_t setSubXml(const std::string& path, TXMLDoc& other, bool firstChild = false);
    // Appends a copy of the other's root element to the node.
    int32_t addSubXml(const std::string& path, TXMLDoc& other);
    // "/" or "/<root>" of a stored document removes the stored document.
    int32_t remove(const std::string& path);
    // Same bytes once both are written, parsed and written again.
    bool equals(TXMLDoc& other);
    // Serialises and discards the text.
    void dump();
    std::string rootName();
    // The text of each selected node (an element stands for its first child).
    void getValues(const std::string& xpath, std::vector<std::string>& values);
    // A plain copy of each selected node.
    void getValues(const std::string& xpath, std::vector<std::shared_ptr<TXMLDoc>>& values);
    int count(const std::string& xpath);
    bool exists(const std::string& path);
    // A new document with that root element; nothing is written.
    void reset(const std::string& rootName);
    // The name of the node's first child; "" when none.
    std::string childName(const std::string& path);
    // A copy of the whole document, named "copy", of this document's kind.
    std::shared_ptr<TXMLDoc> clone();

    xmlNodePtr resolve(const std::string& path, int32_t& status);
    xmlNodePtr resolve(const std::string& path);
    xmlDocPtr doc();
    xmlXPathContextPtr xpathContext();
    void setDoc(xmlDocPtr document);
    virtual Holder lock();
    // This document's lock and other's, taken in one order for any pair.
    Holder lockWith(TXMLDoc& other);
    TXMLDocStore* store() { return _store.get(); }
    void resetContext();
    // Drops the XPath context; writes to a store now, or marks it dirty when
    // the store writes lazily.
    void changed();

protected:
    // New documents of this kind: a copy of the node, or an empty one named name.
    virtual std::shared_ptr<TXMLDoc> makeCopy(xmlNodePtr node);
    virtual std::shared_ptr<TXMLDoc> makeEmpty(const std::string& name);
    // Whether getCopy passes over a leading text child.
    virtual bool skipsLeadingText() const { return false; }

private:
    xmlDocPtr newDocument(const std::string& rootName) const;
    void freeDocument();

    const std::string _name;
    std::unique_ptr<TXMLDocStore> _store;
    xmlDocPtr _doc = nullptr;
    xmlXPathContextPtr _context = nullptr;
    bool _dirty = false;
    // The store is read at most once, and reading it is no change.
    bool _loaded = false;
    bool _reading = false;
};

}
