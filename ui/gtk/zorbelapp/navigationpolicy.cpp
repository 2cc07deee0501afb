/*
 * Reduces the address and the page base to full origins and compares them as whole strings, so the
 * local server is matched by scheme, host and port together, not by a prefix.
 */
#include "navigationpolicy.h"

#include <algorithm>
#include <cctype>

namespace {
std::string lower(std::string text)
{
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
    return text;
}
}

std::string NavigationPolicy::originOf(const std::string& address)
{
    const std::string::size_type colon = address.find("://");
    if (colon == std::string::npos || colon == 0)
        return std::string();
    const std::string scheme = lower(address.substr(0, colon));
    if (scheme != "http" && scheme != "https")
        return std::string();
    const std::string::size_type start = colon + 3;
    // A backslash ends the authority as well, since browsers read it as a slash in http addresses.
    const std::string::size_type end = address.find_first_of("/?#\\", start);
    const std::string authority = lower(address.substr(start, end == std::string::npos ? end : end - start));
    if (authority.empty() || authority.find('@') != std::string::npos)
        return std::string();
    // The colons of a bare IPv6 host are no port: "[::1]" ends in "]" and gets the default port,
    // "[::1]:8080" keeps its own.
    const bool hasPort = authority.find(':') != std::string::npos && authority.back() != ']';
    return scheme + "://" + authority + (hasPort ? "" : scheme == "https" ? ":443" : ":80");
}

NavigationPolicy::Decision NavigationPolicy::decide(const std::string& address, const std::string& pageBase)
{
    const std::string origin = originOf(address);
    if (origin.empty())
        return Nowhere;
    const std::string local = originOf(pageBase);
    if (!local.empty() && origin == local)
        return Inside;
    return DefaultBrowser;
}
