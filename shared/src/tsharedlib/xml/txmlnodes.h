#pragma once
// Lookups and additions on one element of a document, without building a
// path: for code that builds many records row by row, where a path per step
// would cost more than the step. Each answers what the path it replaces
// would answer (an unprefixed name test matches an element of no namespace).
#include <libxml/tree.h>

#include <string>

class TXMLNodes
{
public:
    // Whether node is an element of no namespace named name.
    static bool isElement(xmlNodePtr node, const char* name);
    // The first child element named name, or null.
    static xmlNodePtr firstChild(xmlNodePtr parent, const char* name);
    // The one child element named name; null when there is none or several,
    // as a path resolves.
    static xmlNodePtr onlyChild(xmlNodePtr parent, const char* name);
    // Whether the node's text (all text below it) is value.
    static bool textEquals(xmlNodePtr node, const std::string& value);
    // How many child elements named item have a child element named key
    // whose text is value: the count of "item[key='value']" below parent.
    // first: the first of them, when any.
    static int countKeyed(xmlNodePtr parent, const char* item, const char* key, const std::string& value,
                          xmlNodePtr* first = nullptr);
    // Appends <name>text</name> holding text as it is (no entities to
    // escape): the element an escaped text given to xmlNewChild makes.
    static xmlNodePtr addText(xmlNodePtr parent, const char* name, const char* text, size_t length);
    static xmlNodePtr addText(xmlNodePtr parent, const char* name, const std::string& text)
    {
        return addText(parent, name, text.data(), text.size());
    }
    // Appends an empty element.
    static xmlNodePtr addElement(xmlNodePtr parent, const char* name);
    // Replaces node by a deep copy of source, made in node's document.
    static void replaceWithCopy(xmlNodePtr node, xmlNodePtr source);
};
