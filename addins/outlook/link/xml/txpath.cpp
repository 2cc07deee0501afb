/*
 * Composes XPath by plain concatenation: join("/a", "b") gives "/a/b", index("/a/b", 0) "/a/b[1]".
 */
#include "link/xml/txpath.h"

namespace wexmar {

std::string TXPath::join(const std::string& path, const std::string& segment)
{
    return path + "/" + segment;
}

std::string TXPath::index(const std::string& path, int n)
{
    return path + "[" + std::to_string(n + 1) + "]";
}

}
