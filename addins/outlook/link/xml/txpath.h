#pragma once
#include <string>

namespace wexmar {

// Builds the add-in's XPath texts.
class TXPath
{
public:
    // path + "/" + segment.
    static std::string join(const std::string& path, const std::string& segment);
    // path + "[n+1]": element 0 is the first.
    static std::string index(const std::string& path, int n);
};

}
