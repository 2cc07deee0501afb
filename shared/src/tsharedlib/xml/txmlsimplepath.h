#pragma once
// The paths most callers use, "/A/B[2]/C": child steps by element name, each
// with an optional position, walked down the tree without an XPath
// evaluation. Selects what XPath would select, in document order.
#include <libxml/tree.h>

#include <string>
#include <vector>

class TXMLSimplePath
{
public:
    // False when path is not of that form (the caller evaluates it as XPath);
    // else nodes holds what it selects in document.
    static bool select(xmlDocPtr document, const std::string& path, std::vector<xmlNodePtr>& nodes);

private:
    struct Step
    {
        std::string name;
        long position = 0; // 0: every match
    };
    static bool parse(const std::string& path, std::vector<Step>& steps);
};
