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

// Room for a record's fields from its first one on.
constexpr size_t kFirstChildren = 8;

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
    // Own fields have left already; anything still here outlives the record.
    for (Leaf* child : _children)
        child->_parent = nullptr;
}

Branch* Branch::copyTargetFor(const Leaf& source, const Leaf& copy)
{
    const Branch* sourceParent = source._parent;
    if (!sourceParent)
        return nullptr;
    for (size_t i = t_copies.size(); i-- > 0;) {
        const CopyFrame frame = t_copies[i];
        if (frame.source != sourceParent)
            continue;
        Branch* target = frame.target;
        const size_t next = target->_children.size();
        // The copy must be the target's member at the same place as the
        // source field is in the source record, and its next field in order.
        if (next >= sourceParent->_children.size() || sourceParent->_children[next] != &source ||
            address(&copy) - address(target) != address(&source) - address(sourceParent))
            return nullptr;
        // Frames above this one belong to copies that ended early (a record
        // copied into a base class); so does this one once it is complete.
        t_copies.resize(next + 1 == sourceParent->_children.size() ? i : i + 1);
        return target;
    }
    return nullptr;
}

void Branch::addChild(Leaf* child)
{
    // Records have a handful of fields: one allocation instead of one per
    // doubling (a bulk read builds thousands of records).
    if (_children.empty())
        _children.reserve(kFirstChildren);
    _children.push_back(child);
}

void Branch::removeChild(Leaf* child)
{
    if (!_children.empty() && _children.back() == child)
        _children.pop_back();  // members leave in reverse order
    else
        _children.erase(std::remove(_children.begin(), _children.end(), child), _children.end());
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
    if (*name())
        appendJSONName(out, ":{");
    else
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
