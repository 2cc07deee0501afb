/*
 * Evaluates a small part of XPath by walking the tree: absolute paths of child steps, each an
 * ASCII name with an optional position, such as "/a/b[2]/c". nextStep cuts one step at a time from
 * the path, and select and selectOne apply it to the children of what the step before found,
 * starting at the document node. Their return value tells whether the path has this form, not
 * whether a node was found; on false the caller has to evaluate it another way. Parsed steps point
 * into the path string, which must stay unchanged while they are used.
 */
#include "xml/txmlsimplepath.h"

#include <cstdlib>
#include <cstring>

namespace {
bool nameStart(char c)
{
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_';
}

bool nameChar(char c)
{
    return nameStart(c) || (c >= '0' && c <= '9') || c == '-' || c == '.';
}
}

// Reads one step and leaves at behind it: "/a[2]/b" gives a with position 2 and at = 5. The end of
// the path and a malformed step both answer false, so the selecting methods ask isSimple first.
bool TXMLSimplePath::nextStep(const std::string& path, size_t& at, Step& step)
{
    const size_t end = path.size();
    if (at >= end || path[at] != '/' || ++at >= end || !nameStart(path[at]))
        return false;
    const size_t first = at;
    // A character outside the subset merely ends the name: "/a:b" yields the step a, and the next
    // call fails because ':' is no slash.
    while (at < end && nameChar(path[at]))
        ++at;
    step.name = path.data() + first;
    step.length = at - first;
    // 0 stands for a step without a position, which takes every match.
    step.position = 0;
    if (at < end && path[at] == '[') {
        const size_t digits = ++at;
        while (at < end && path[at] >= '0' && path[at] <= '9')
            ++at;
        // Nine digits at most keep the number within a 32-bit long. Empty brackets and predicates
        // such as [x='1'] fail here too.
        if (at == digits || at - digits > 9 || at >= end || path[at] != ']')
            return false;
        step.position = std::strtol(path.c_str() + digits, nullptr, 10);
        // -1 keeps a written [0] apart from a missing position; child counts from 1 and never
        // reaches it.
        if (step.position == 0)
            step.position = -1; // position 0 selects nothing
        ++at;
    }
    return true;
}

bool TXMLSimplePath::isSimple(const std::string& path)
{
    if (path.size() < 2)
        return false;
    size_t at = 0;
    Step step;
    // Only a step that ends exactly at the end of the path makes it simple; "/a/" fails, as no
    // name follows its last slash.
    while (nextStep(path, at, step))
        if (at == path.size())
            return true;
    return false;
}

bool TXMLSimplePath::matches(xmlNodePtr node, const Step& step)
{
    const char* name = reinterpret_cast<const char*>(node->name);
    // step.name has no terminator of its own, so the node's name must also end after the compared
    // length: the step "ab" does not match "abc".
    return node->type == XML_ELEMENT_NODE && !node->ns && name && std::strncmp(name, step.name, step.length) == 0 &&
           name[step.length] == '\0';
}

xmlNodePtr TXMLSimplePath::child(xmlNodePtr parent, const Step& step)
{
    long seen = 0;
    // Only matching nodes are counted: among a, b, a the step a[2] gives the third node.
    for (xmlNodePtr node = parent->children; node; node = node->next)
        if (matches(node, step) && ++seen == step.position)
            return node;
    return nullptr;
}

TXMLSimplePath::Step TXMLSimplePath::named(const char* name, long position)
{
    Step step;
    // Keeps the caller's pointer, so name must outlive the step.
    step.name = name;
    step.length = std::strlen(name);
    step.position = position;
    return step;
}

xmlNodePtr TXMLSimplePath::namedChild(xmlNodePtr parent, const char* name, long position)
{
    return parent && position > 0 ? child(parent, named(name, position)) : nullptr;
}

long TXMLSimplePath::namedChildren(xmlNodePtr parent, const char* name)
{
    const Step step = named(name, 0);
    long count = 0;
    for (xmlNodePtr node = parent ? parent->children : nullptr; node; node = node->next)
        if (matches(node, step))
            ++count;
    return count;
}

void TXMLSimplePath::children(xmlNodePtr parent, const Step& step, std::vector<xmlNodePtr>& nodes)
{
    if (step.position != 0) {
        if (xmlNodePtr node = child(parent, step))
            nodes.push_back(node);
        return;
    }
    for (xmlNodePtr node = parent->children; node; node = node->next)
        if (matches(node, step))
            nodes.push_back(node);
}

bool TXMLSimplePath::select(xmlDocPtr document, const std::string& path, std::vector<xmlNodePtr>& nodes)
{
    if (!isSimple(path))
        return false;
    // Cleared only once the path is accepted; on false the caller's nodes stay as they were.
    nodes.clear();
    if (!document)
        return true;
    // While every step had a position the set is one node, held without a
    // vector: the envelope's lookups are all of that kind.
    xmlNodePtr one = reinterpret_cast<xmlNodePtr>(document);
    bool several = false;
    std::vector<xmlNodePtr> parents;
    size_t at = 0;
    Step step;
    while (nextStep(path, at, step)) {
        if (!several && step.position != 0) {
            one = child(one, step);
            if (!one)
                return true;
            continue;
        }
        // From the first step without a position the set lives in nodes. In "/r[1]/a/b[2]" one
        // becomes r, the a elements fill nodes, and b[2] is then taken below each a separately, so
        // it can give several nodes.
        if (!several) {
            several = true;
            children(one, step, nodes);
        } else {
            // The last result becomes the parents, and nodes, now holding the older level, is
            // emptied for the next. Parents share no children, so no node enters twice.
            parents.swap(nodes);
            nodes.clear();
            for (xmlNodePtr parent : parents)
                children(parent, step, nodes);
        }
        if (nodes.empty())
            return true;
    }
    if (!several)
        nodes.push_back(one);
    return true;
}

bool TXMLSimplePath::selectOne(xmlDocPtr document, const std::string& path, xmlNodePtr& node)
{
    node = nullptr;
    if (!isSimple(path))
        return false;
    if (!document)
        return true;
    // A libxml2 document begins with the same fields as a node, its children among them, so the
    // first step finds the root element as a child.
    xmlNodePtr one = reinterpret_cast<xmlNodePtr>(document);
    size_t at = 0;
    Step step;
    while (nextStep(path, at, step)) {
        if (step.position != 0) {
            one = child(one, step);
        } else {
            xmlNodePtr first = nullptr;
            for (xmlNodePtr candidate = one->children; candidate; candidate = candidate->next) {
                if (!matches(candidate, step))
                    continue;
                if (first) {
                    // Several: the steps after may still leave one.
                    std::vector<xmlNodePtr> nodes;
                    // Starts over from the document: with two a elements and a b below only one of
                    // them, "/r/a/b" still answers that b.
                    select(document, path, nodes);
                    node = nodes.size() == 1 ? nodes.front() : nullptr;
                    return true;
                }
                first = candidate;
            }
            one = first;
        }
        // True with a null node: the path was understood but selects nothing, the same answer as
        // for several nodes.
        if (!one)
            return true;
    }
    node = one;
    return true;
}
