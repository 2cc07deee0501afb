#include "xml/txmlsimplepath.h"

#include "xml/txmlnodes.h"

#include <cstdlib>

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

bool TXMLSimplePath::parse(const std::string& path, std::vector<Step>& steps)
{
    size_t at = 0;
    const size_t end = path.size();
    if (end < 2 || path[0] != '/')
        return false;
    while (at < end) {
        if (path[at] != '/' || ++at >= end || !nameStart(path[at]))
            return false;
        Step step;
        const size_t first = at;
        while (at < end && nameChar(path[at]))
            ++at;
        step.name = path.substr(first, at - first);
        if (at < end && path[at] == '[') {
            const size_t digits = ++at;
            while (at < end && path[at] >= '0' && path[at] <= '9')
                ++at;
            if (at == digits || at - digits > 9 || at >= end || path[at] != ']')
                return false;
            step.position = std::strtol(path.c_str() + digits, nullptr, 10);
            if (step.position == 0)
                step.position = -1; // position 0 selects nothing
            ++at;
        }
        steps.push_back(std::move(step));
    }
    return true;
}

bool TXMLSimplePath::select(xmlDocPtr document, const std::string& path, std::vector<xmlNodePtr>& nodes)
{
    std::vector<Step> steps;
    if (!parse(path, steps))
        return false;
    nodes.clear();
    if (!document)
        return true;
    std::vector<xmlNodePtr> parents{reinterpret_cast<xmlNodePtr>(document)};
    for (const Step& step : steps) {
        nodes.clear();
        for (xmlNodePtr parent : parents) {
            long seen = 0;
            for (xmlNodePtr child = parent->children; child; child = child->next) {
                if (!TXMLNodes::isElement(child, step.name.c_str()))
                    continue;
                ++seen;
                if (step.position == 0) {
                    nodes.push_back(child);
                } else if (seen == step.position) {
                    nodes.push_back(child);
                    break;
                }
            }
        }
        parents.swap(nodes);
        if (parents.empty())
            break;
    }
    nodes.swap(parents);
    return true;
}
