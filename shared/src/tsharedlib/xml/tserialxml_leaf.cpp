/*
 * Keeps a field in its record's child list for as long as the field lives, and holds the text
 * helpers for JSON names and XML content.
 */
#include "xml/tserialxml_leaf.h"

#include "xml/tserialxml_branch.h"

#include <cstring>

namespace TSerialXML {

Leaf::Leaf(const char* tag, Branch* parent) : _tag(tag ? tag : ""), _parent(parent)
{
    if (parent)
        parent->addChild(this);
}

Leaf::Leaf(const Leaf& other) : _tag(other._tag), _parent(nullptr)
{
    if (Branch* target = Branch::copyTargetFor(other, *this)) {
        _parent = target;
        target->addChild(this);
    }
}

Leaf::~Leaf()
{
    // Member fields are destroyed before their record's Branch base, so the list is still there to
    // leave.
    if (_parent)
        _parent->removeChild(this);
}

void Leaf::appendJSONName(std::string& out, const char* tail, size_t tailSize) const
{
    // One append instead of three: the tags are short.
    char text[64];
    const size_t size = std::strlen(_tag);
    // The 2 counts the quotes around the tag: with the two-byte tail :" a tag of up to 60 bytes
    // fits the buffer.
    if (size + tailSize + 2 > sizeof text) {
        out += '"';
        out.append(_tag, size);
        out += '"';
        out.append(tail, tailSize);
        return;
    }
    text[0] = '"';
    std::memcpy(text + 1, _tag, size);
    text[size + 1] = '"';
    std::memcpy(text + size + 2, tail, tailSize);
    out.append(text, size + 2 + tailSize);
}

bool nodeText(xmlNodePtr node, std::string& text)
{
    if (!node)
        return false;
    // libxml2 keeps an element's text in child nodes, so this serves nodes passed in directly,
    // such as a text node.
    if (node->content) {
        text = reinterpret_cast<const char*>(node->content);
        return true;
    }
    bool found = false;
    text.clear();
    for (xmlNodePtr child = node->children; child; child = child->next) {
        if ((child->type == XML_TEXT_NODE || child->type == XML_CDATA_SECTION_NODE) && child->content) {
            text += reinterpret_cast<const char*>(child->content);
            found = true;
        }
    }
    return found;
}

}
