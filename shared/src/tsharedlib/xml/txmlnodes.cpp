/*
 * Follows libxml2's child and sibling links directly to find, count, compare and append elements.
 * The lookups share isElement as their name test and look at direct children only, whereas
 * textEquals takes in the whole subtree. Lookups that take a parent accept null and find nothing,
 * so one's result can feed the next.
 */
#include "xml/txmlnodes.h"

#include <cstring>

namespace {
const xmlChar* xml(const char* text)
{
    return reinterpret_cast<const xmlChar*>(text);
}
}

bool TXMLNodes::isElement(xmlNodePtr node, const char* name)
{
    // The type test matters even with a name to compare: libxml2 names its text nodes "text",
    // which would pass for an element of that name.
    return node->type == XML_ELEMENT_NODE && !node->ns && node->name &&
           std::strcmp(reinterpret_cast<const char*>(node->name), name) == 0;
}

xmlNodePtr TXMLNodes::firstChild(xmlNodePtr parent, const char* name)
{
    for (xmlNodePtr child = parent ? parent->children : nullptr; child; child = child->next)
        if (isElement(child, name))
            return child;
    return nullptr;
}

xmlNodePtr TXMLNodes::onlyChild(xmlNodePtr parent, const char* name)
{
    xmlNodePtr found = firstChild(parent, name);
    // Goes on behind the first match: with children a, b, a the name "a" gives null and "b" gives
    // its node.
    for (xmlNodePtr child = found ? found->next : nullptr; child; child = child->next)
        if (isElement(child, name))
            return nullptr;
    return found;
}

bool TXMLNodes::textEquals(xmlNodePtr node, const std::string& value)
{
    xmlNodePtr text = node->children;
    // The usual element: one text node, compared in place.
    if (!text)
        return value.empty();
    if (!text->next && text->type == XML_TEXT_NODE)
        return value == (text->content ? reinterpret_cast<const char*>(text->content) : "");
    // Joins the text of several nodes, such as "a" followed by a CDATA section "b" to "ab", in a
    // new string that must be freed here.
    xmlChar* content = xmlNodeGetContent(node);
    const bool equal = value == (content ? reinterpret_cast<const char*>(content) : "");
    xmlFree(content);
    return equal;
}

int TXMLNodes::countKeyed(xmlNodePtr parent, const char* item, const char* key, const std::string& value,
                          xmlNodePtr* first)
{
    int count = 0;
    for (xmlNodePtr child = parent ? parent->children : nullptr; child; child = child->next) {
        if (!isElement(child, item))
            continue;
        for (xmlNodePtr field = child->children; field; field = field->next) {
            if (isElement(field, key) && textEquals(field, value)) {
                // When nothing matches, *first is left as it was, so go by the count or set it
                // beforehand.
                if (count++ == 0 && first)
                    *first = child;
                // An item with two equal key fields counts once, as a path predicate would count
                // it.
                break;
            }
        }
    }
    return count;
}

xmlNodePtr TXMLNodes::addText(xmlNodePtr parent, const char* name, const char* text, size_t length)
{
    // Created without content because xmlNewChild would interpret entity references in it; the
    // separate text node takes "a&b" unchanged.
    xmlNodePtr node = xmlNewChild(parent, nullptr, xml(name), nullptr);
    // An empty text makes no text node, as the parsed empty content would.
    if (node && length > 0)
        xmlAddChild(node, xmlNewDocTextLen(parent->doc, xml(text), static_cast<int>(length)));
    return node;
}

xmlNodePtr TXMLNodes::addElement(xmlNodePtr parent, const char* name)
{
    return xmlNewChild(parent, nullptr, xml(name), nullptr);
}

void TXMLNodes::replaceWithCopy(xmlNodePtr node, xmlNodePtr source)
{
    // Copied before node is touched, so source may even lie inside node.
    xmlNodePtr copy = xmlDocCopyNode(source, node->doc, 1);
    xmlReplaceNode(node, copy);
    // xmlReplaceNode only unlinks the old node; once freed here, pointers kept into its subtree
    // are dead.
    xmlFreeNode(node);
}
