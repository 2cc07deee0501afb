#include "xml/tserialxml_branch.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

namespace TSerialXML {

namespace {
// Records being copy-constructed on this thread: a member field copied from
// source's next child joins target. Frames leave when the target has all its
// fields, or when the target is destroyed (a copy into a base class, or an
// exception half-way).
struct CopyFrame
{
    const Branch* source;
    Branch* target;
};
thread_local std::vector<CopyFrame> t_copies;

uintptr_t address(const void* p)
{
    return reinterpret_cast<uintptr_t>(p);
}
}

Branch::Branch(const char* tag, Branch* parent) : Leaf(tag, parent) {}

Branch::Branch(const Branch& other) : Leaf(other)
{
    if (!other._children.empty())
        t_copies.push_back({&other, this});
}

Branch::~Branch()
{
    t_copies.erase(std::remove_if(t_copies.begin(), t_copies.end(),
                                  [this](const CopyFrame& f) { return f.target == this; }),
                   t_copies.end());
}

Branch* Branch::copyTargetFor(const Leaf& source, const Leaf& copy)
{
    const Branch* sourceParent = source._parent;
    if (!sourceParent)
        return nullptr;
    for (auto frame = t_copies.rbegin(); frame != t_copies.rend(); ++frame) {
        if (frame->source != sourceParent)
            continue;
        Branch* target = frame->target;
        const size_t next = target->_children.size();
        // The copy must be the target's member at the same place as the
        // source field is in the source record, and its next field in order.
        if (next >= sourceParent->_children.size() || sourceParent->_children[next] != &source ||
            address(&copy) - address(target) != address(&source) - address(sourceParent))
            return nullptr;
        if (next + 1 == sourceParent->_children.size())
            t_copies.erase(std::next(frame).base());
        return target;
    }
    return nullptr;
}

void Branch::addChild(Leaf* child)
{
    _children.push_back(child);
}

void Branch::copyFrom(const Leaf& other)
{
    const Branch* source = dynamic_cast<const Branch*>(&other);
    if (!source || source == this)
        return;
    for (Leaf* child : _children) {
        for (const Leaf* theirs : source->_children) {
            if (std::strcmp(child->name(), theirs->name()) == 0) {
                child->copyFrom(*theirs);
                break;
            }
        }
    }
}

void Branch::toJSON(std::string& out) const
{
    if (*name()) {
        out += '"';
        out += name();
        out += "\":";
    }
    out += '{';
    bool first = true;
    for (const Leaf* child : _children) {
        if (!child->isPresent())
            continue;
        if (!first)
            out += ',';
        first = false;
        child->toJSON(out);
    }
    out += '}';
}

xmlNodePtr Branch::toXML() const
{
    xmlNodePtr element = xmlNewNode(nullptr, reinterpret_cast<const xmlChar*>(name()));
    for (const Leaf* child : _children)
        if (xmlNodePtr node = child->toXML())
            xmlAddChild(element, node);
    return element;
}

void Branch::fromXML(xmlNodePtr node)
{
    if (!node)
        return;
    for (xmlNodePtr child = node->children; child; child = child->next) {
        if (child->type != XML_ELEMENT_NODE)
            continue;
        const char* childName = reinterpret_cast<const char*>(child->name);
        for (Leaf* field : _children) {
            if (std::strcmp(field->name(), childName) == 0) {
                field->fromXML(child);
                break;
            }
        }
    }
}

}
