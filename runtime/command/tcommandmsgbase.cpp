/*
 * Reads and writes the message envelope as a libxml2 tree. The root and the numbered elements are
 * mostly reached by walking the tree, while bodies and the Client and Async nodes go through path
 * strings. Both ways must select the same node: element n counts from 0 in the calls and from 1 in
 * the paths. Whether the numbers mean TReq or TRes elements is read from the tree at each call, so
 * adding a first TRes changes what they refer to.
 */
#include "command/tcommandmsgbase.h"

#include "command/tcommandstatus.h"
#include "log/tassert.h"
#include "xml/tserialxml.h"
#include "xml/txmlsimplepath.h"

#include <cstdio>

namespace {
const TLoggerPtr& logger()
{
    static const TLoggerPtr instance = getLogger("Zorbel.RT.MSG");
    return instance;
}

const char* kRoot = "/TMsg";
const char* kClient = "/TMsg/Client";
const char* kAsync = "/TMsg/Async";

// The positions a path's step may hold (nine digits): an element beyond
// them, or before the first, goes the way of its path.
const int kLastWalkedElement = 999999998;
}

TCommandMsgBase::TCommandMsgBase() : TXMLDoc("TMsg")
{
    setVersion();
}

std::unique_ptr<TXMLDoc> TCommandMsgBase::clone()
{
    return cloneMessage();
}

std::unique_ptr<TCommandMsgBase> TCommandMsgBase::cloneMessage()
{
    return copyOf(*this);
}

std::unique_ptr<TCommandMsgBase> TCommandMsgBase::copyOf(TXMLDoc& document)
{
    std::unique_ptr<TCommandMsgBase> copy(new TCommandMsgBase());
    copy->copyDocument(document);
    return copy;
}

void TCommandMsgBase::copyDocument(TXMLDoc& document)
{
    // The node found only leads to its document, which is copied recursively, so the two messages
    // share no nodes. When nothing resolves, the message is left with a null document.
    xmlNodePtr root = document.resolve("/");
    setDoc(root ? xmlCopyDoc(root->doc, 1) : nullptr);
}

xmlNodePtr TCommandMsgBase::rootNode()
{
    // libxml2 lays out the leading fields of a document like those of a node, which lets the
    // document be walked as the parent of its root.
    return TXMLSimplePath::namedChild(reinterpret_cast<xmlNodePtr>(doc()), "TMsg", 1);
}

const char* TCommandMsgBase::partOf(xmlNodePtr root)
{
    // A single TRes decides for the whole root: with two TReq and one TRes, the message has one
    // element, the TRes.
    return TXMLSimplePath::namedChild(root, "TRes", 1) ? "TRes" : "TReq";
}

void TCommandMsgBase::setVersion()
{
    setAttributeOf(rootNode(), "V", "1.0");
}

std::string TCommandMsgBase::getType()
{
    const std::string type = attributeOf(rootNode(), "Type");
    if (!type.empty())
        return type;
    TASSERT(logger(), getNumElements() == 1);
    return getElementType(0);
}

std::string TCommandMsgBase::getMethod()
{
    const std::string method = attributeOf(rootNode(), "Method");
    if (!method.empty())
        return method;
    TASSERT(logger(), getNumElements() == 1);
    return getElementMethod(0);
}

std::string TCommandMsgBase::findType()
{
    const std::string type = attributeOf(rootNode(), "Type");
    // With no element or several, none can speak for the message, and the empty type is returned.
    if (!type.empty() || getNumElements() != 1)
        return type;
    return getElementType(0);
}

std::string TCommandMsgBase::findMethod()
{
    const std::string method = attributeOf(rootNode(), "Method");
    if (!method.empty() || getNumElements() != 1)
        return method;
    return getElementMethod(0);
}

void TCommandMsgBase::setType(const std::string& type)
{
    setAttributeOf(rootNode(), "Type", type);
}

void TCommandMsgBase::setMethod(const std::string& method)
{
    setAttributeOf(rootNode(), "Method", method);
}

void TCommandMsgBase::clearTypeAndMethod()
{
    removeAttribute(kRoot, "Type");
    removeAttribute(kRoot, "Method");
}

bool TCommandMsgBase::isEncrypted(bool remove)
{
    // Read before the removal, so the answer is what the message carried. A value other than "T"
    // that is not empty means not encrypted.
    const std::string value = getAttribute(kRoot, "Encrypt");
    if (value.empty())
        return true;
    if (remove)
        removeAttribute(kRoot, "Encrypt");
    return value == "T";
}

void TCommandMsgBase::setEncrypted(bool on)
{
    removeAttribute(kRoot, "Encrypt");
    setAttribute(kRoot, "Encrypt", on ? "T" : "F");
}

std::string TCommandMsgBase::getClientInfo()
{
    return getValue(kClient);
}

void TCommandMsgBase::setClientInfo(const std::string& text)
{
    // The node is made only when missing, so a second call replaces the sender's text instead of
    // adding another Client.
    if (!exists(kClient))
        addNode(kRoot, "Client");
    setValue(kClient, TSerialXML::escapeXML(text));
}

bool TCommandMsgBase::isAsync()
{
    return exists(kAsync);
}

void TCommandMsgBase::setAsync()
{
    addNode(kRoot, "Async");
}

std::string TCommandMsgBase::getPartName()
{
    return partOf(rootNode());
}

int TCommandMsgBase::getNumElements()
{
    xmlNodePtr root = rootNode();
    return static_cast<int>(TXMLSimplePath::namedChildren(root, partOf(root)));
}

xmlNodePtr TCommandMsgBase::getElementNode(int n)
{
    // Child positions are n + 1, so the last n walked, 999999998, asks for child 999999999, the
    // largest of nine digits. Other numbers, such as -1 with its step [0], are left to resolve.
    if (n < 0 || n > kLastWalkedElement)
        return resolve(getElementPath(n));
    xmlNodePtr root = rootNode();
    return TXMLSimplePath::namedChild(root, partOf(root), n + 1);
}

// In a request, n = 2 with the subPath "Body" gives /TMsg/TReq[3]/Body; in a message holding a
// response, the same call gives /TMsg/TRes[3]/Body.
std::string TCommandMsgBase::getElementPath(int n, const std::string& subPath)
{
    char index[32];
    std::snprintf(index, sizeof index, "[%d]", n + 1);
    std::string path = std::string(kRoot) + "/" + getPartName() + index;
    if (!subPath.empty())
        path += "/" + subPath;
    return path;
}

std::string TCommandMsgBase::getElementType(int n)
{
    return attributeOf(getElementNode(n), "Type");
}

std::string TCommandMsgBase::getElementMethod(int n)
{
    return attributeOf(getElementNode(n), "Method");
}

void TCommandMsgBase::setElementType(const std::string& type, int n)
{
    setAttributeOf(getElementNode(n), "Type", type);
}

void TCommandMsgBase::setElementMethod(const std::string& method, int n)
{
    setAttributeOf(getElementNode(n), "Method", method);
}

void TCommandMsgBase::setStatus(int status, int n)
{
    setAttributeOf(getElementNode(n), "Status", statusToWord(status));
}

std::string TCommandMsgBase::getStatusWord(int n)
{
    return attributeOf(getElementNode(n), "Status");
}

int TCommandMsgBase::getStatus(int n)
{
    return wordToStatus(getStatusWord(n));
}

void TCommandMsgBase::addElement(const std::string& url, const std::string& method,
                                 const TSerialXML::Leaf* body)
{
    // The last element counts as empty while it has no Type. With one untyped TReq, index stays 0
    // and that element is filled; once it has a Type, a new TReq is appended and index becomes 1.
    const int count = getNumElements();
    int index = count - 1;
    if (count == 0 || !getElementType(count - 1).empty()) {
        addNode(kRoot, "TReq");
        index = count;
    }
    setElementMethod(method, index);
    setElementType(url, index);
    if (body)
        setBody(*body, index);
}

void TCommandMsgBase::setBody(const TSerialXML::Leaf& record)
{
    setBody(record, 0);
}

void TCommandMsgBase::setBody(const TSerialXML::Leaf& record, int n)
{
    // The record's own name forms the path, and getBody and hasBody build theirs the same way, so
    // a record is found again only under the same name.
    const std::string path = getElementPath(n, record.name());
    if (!exists(path))
        addNode(getElementPath(n), record.name());
    TSerialXML::toMessage(record, *this, path);
}

void TCommandMsgBase::setBodyXML(TXMLDoc* document)
{
    setBodyXML(document, 0);
}

void TCommandMsgBase::setBodyXML(TXMLDoc* document, int n)
{
    if (document) {
        addSubXml(getElementPath(n), *document);
        return;
    }
    xmlNodePtr element = resolve(getElementPath(n));
    if (!element)
        return;
    // Text and comment nodes, such as indentation, are skipped. The node must be unlinked before
    // it is freed, because xmlFreeNode does not detach it from its siblings, and the loop must end
    // there, since child->next would then be read from freed memory.
    for (xmlNodePtr child = element->children; child; child = child->next) {
        if (child->type == XML_ELEMENT_NODE) {
            xmlUnlinkNode(child);
            xmlFreeNode(child);
            resetContext();
            return;
        }
    }
}

void TCommandMsgBase::getBody(TSerialXML::Leaf* body, int n)
{
    TASSERT(logger(), body);
    // The body's name selects the child to read, so it has to be set before the call.
    TSerialXML::fromMessage(*body, *this, getElementPath(n, body->name()));
}

bool TCommandMsgBase::hasBody(const TSerialXML::Leaf& record)
{
    // Looks at element 0 only, while getBody can read any element.
    return exists(getElementPath(0, record.name()));
}

std::shared_ptr<TXMLDoc> TCommandMsgBase::getElementXML(int n)
{
    if (!exists(getElementPath(n)))
        return nullptr;
    return getCopy(getElementPath(n), true);
}
