/*
 * Resolves a URL to a node of a tree, and a method word to a verb of that node. The path is split
 * into segments and find goes down one level per segment. Registration and lookup share find and
 * differ only in its create flag.
 */
#include "link/command/tifcommandnode.h"

#include "link/base/tstatus.h"

namespace wexmar {

std::vector<std::string> TIfCommandNode::segments(const std::string& path)
{
    std::vector<std::string> out;
    std::string::size_type from = 0;
    // "/Contacts/AddIn/" has slashes at 0, 9 and 15 and gives "Contacts" and "AddIn"; "/" gives an
    // empty list, for which find returns the node it started at.
    while (from <= path.size()) {
        const std::string::size_type slash = path.find('/', from);
        const std::string::size_type end = slash == std::string::npos ? path.size() : slash;
        if (end > from)
            out.push_back(path.substr(from, end - from));
        from = end + 1;
    }
    return out;
}

TIfCommandNode* TIfCommandNode::find(const std::vector<std::string>& segments, std::size_t position, bool create)
{
    if (position >= segments.size())
        return this;
    // The first matching child decides; later siblings are not tried if the rest of the path fails
    // below it.
    for (auto& child : _children)
        if (child->_name == segments[position] || child->_name == "*")
            return child->find(segments, position + 1, create);
    if (!create)
        return nullptr;
    _children.push_back(std::make_unique<TIfCommandNode>(segments[position]));
    return _children.back()->find(segments, position + 1, create);
}

int32_t TIfCommandNode::execute(const std::string& method, TXMLDoc& request, TResponse& response)
{
    for (auto& verb : _verbs)
        if (verb->method() == method)
            return verb->execute(request, response);
    return failureStatus(400);
}

}
