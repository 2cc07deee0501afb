#pragma once
#include "link/command/tifcommandverb.h"

#include <cstddef>
#include <memory>
#include <string>
#include <vector>

namespace wexmar {

// One URL segment of the command tree; "*" matches any one segment, and one
// that comes before an exact sibling shadows it.
class TIfCommandNode
{
public:
    explicit TIfCommandNode(const std::string& name) : _name(name) {}

    // The path split at "/", empty segments dropped.
    static std::vector<std::string> segments(const std::string& path);
    TIfCommandNode* find(const std::vector<std::string>& segments, std::size_t position, bool create);
    void addVerb(std::unique_ptr<TIfCommandVerb> verb) { _verbs.push_back(std::move(verb)); }
    // The first verb of the exact method word; 400 << 16 when there is none.
    int32_t execute(const std::string& method, TXMLDoc& request, TResponse& response);

private:
    const std::string _name;
    std::vector<std::unique_ptr<TIfCommandVerb>> _verbs;
    std::vector<std::unique_ptr<TIfCommandNode>> _children;
};

}
