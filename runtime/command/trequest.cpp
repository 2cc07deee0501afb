#include "command/trequest.h"

namespace {
// Whether the element or one of its attributes takes part in namespaces:
// such an element is copied, so that its namespaces are set up as a copy
// sets them up.
bool hasNamespaces(xmlNodePtr element)
{
    if (element->ns || element->nsDef)
        return true;
    for (xmlAttrPtr attribute = element->properties; attribute; attribute = attribute->next)
        if (attribute->ns)
            return true;
    return false;
}

// Moves the children of one element under another, empty one of the same
// document or of one sharing its dictionary.
void moveChildren(xmlNodePtr from, xmlNodePtr to)
{
    to->children = from->children;
    to->last = from->last;
    from->children = nullptr;
    from->last = nullptr;
    for (xmlNodePtr child = to->children; child; child = child->next) {
        child->parent = to;
        xmlSetTreeDoc(child, to->doc);
    }
}
}

TRequest::TRequest()
{
    addNode("/TMsg", "TReq");
}

TRequest::TRequest(const std::string& url, const std::string& method, const TSerialXML::Leaf* body)
    : TRequest()
{
    setElementType(url, 0);
    setElementMethod(method, 0);
    if (body)
        setBody(*body, 0);
}

TRequest::TRequest(const std::string& url, const std::string& method, TCommandMsgBase& message,
                   int n)
    : TRequest()
{
    xmlNodePtr element = message.getElementNode(n);
    xmlNodePtr own = resolve("/TMsg/TReq");
    xmlDictPtr dictionary = element && element->doc ? element->doc->dict : nullptr;
    // A large body costs as much again to copy, node by node, as to parse.
    // Its nodes are lent instead: names and short texts of a parsed document
    // live in the document's dictionary, so this one takes a share of it.
    if (element && own && !hasNamespaces(element) && element->doc != doc() &&
        (!dictionary || !doc()->dict || doc()->dict == dictionary)) {
        if (dictionary && !doc()->dict) {
            doc()->dict = dictionary;
            xmlDictReference(dictionary);
        }
        own->properties = xmlCopyPropList(own, element->properties);
        moveChildren(element, own);
        _lender = element;
        message.resetContext();
        resetContext();
    } else if (element) {
        xmlNodePtr copy = xmlDocCopyNode(element, doc(), 1);
        xmlNodeSetName(copy, reinterpret_cast<const xmlChar*>("TReq"));
        xmlNodePtr old = resolve("/TMsg/TReq");
        xmlReplaceNode(old, copy);
        xmlFreeNode(old);
        resetContext();
    }
    setElementType(url, 0);
    setElementMethod(method, 0);
}

TRequest::~TRequest()
{
    if (!_lender)
        return;
    // What a verb may have added beside the lent nodes goes back with them,
    // unless the verb put another document in place of this one's.
    xmlNodePtr own = resolve("/TMsg/TReq");
    if (own && !_lender->children && own->doc->dict == _lender->doc->dict)
        moveChildren(own, _lender);
    resetContext();
}
