#pragma once
// The paths most callers use, "/A/B[2]/C": child steps by element name, each
// with an optional position, walked down the tree without an XPath
// evaluation. Selects what XPath would select, in document order.
#include <libxml/tree.h>

#include <cstddef>
#include <string>
#include <vector>

class TXMLSimplePath
{
public:
    // False when path is not of that form (the caller evaluates it as XPath);
    // else nodes holds what it selects in document.
    static bool select(xmlDocPtr document, const std::string& path, std::vector<xmlNodePtr>& nodes);
    // As select, for a caller that wants one node: node is the node selected
    // when it is the only one, else null.
    static bool selectOne(xmlDocPtr document, const std::string& path, xmlNodePtr& node);
    // What the step "name[position]" selects among parent's children, and how
    // many the step "name" selects: for callers that know their steps and
    // need not write them into a path to have them read again.
    static xmlNodePtr namedChild(xmlNodePtr parent, const char* name, long position);
    static long namedChildren(xmlNodePtr parent, const char* name);

private:
    // One step, pointing into the path's text.
    struct Step
    {
        const char* name = nullptr;
        size_t length = 0;
        long position = 0; // 0: every match
    };
    // Reads the step at at and moves at past it; false at the end or on a
    // step not of the form.
    static bool nextStep(const std::string& path, size_t& at, Step& step);
    // The step "name[position]" (position 0: "name").
    static Step named(const char* name, long position);
    // Whether the whole path is of the form.
    static bool isSimple(const std::string& path);
    static bool matches(xmlNodePtr node, const Step& step);
    // The step's positioned child of parent, or null.
    static xmlNodePtr child(xmlNodePtr parent, const Step& step);
    // Appends every child of parent the step selects.
    static void children(xmlNodePtr parent, const Step& step, std::vector<xmlNodePtr>& nodes);
};
