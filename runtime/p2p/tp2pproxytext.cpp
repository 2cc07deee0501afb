/*
 * Narrows a proxy setting to host and port by cutting the text down in steps: the list entry, the
 * scheme, the credentials, the path, then the split at the colon. The order matters, as each cut
 * relies on the earlier ones. parse writes host and port while it works, so they count only after
 * it returns true. withoutCredentials stands apart and keeps everything but the user part.
 */
#include "p2p/tp2pproxytext.h"

#include <cstdlib>
#include <sstream>

namespace {
std::string trimmed(const std::string& text)
{
    const size_t first = text.find_first_not_of(" \t");
    if (first == std::string::npos)
        return std::string();
    return text.substr(first, text.find_last_not_of(" \t") - first + 1);
}

// The http entry of a "scheme=address;..." list; "" without one.
std::string httpEntry(const std::string& list)
{
    std::istringstream items(list);
    std::string item;
    while (std::getline(items, item, ';')) {
        item = trimmed(item);
        if (item.compare(0, 5, "http=") == 0)
            return item.substr(5);
    }
    return std::string();
}

std::string withoutScheme(const std::string& text)
{
    const size_t scheme = text.find("://");
    return scheme == std::string::npos ? text : text.substr(scheme + 3);
}
}

bool TP2PProxyText::parse(const std::string& setting)
{
    std::string text = trimmed(setting);
    // A list without an http entry leaves an empty text, which the check for an empty host turns
    // into false.
    if (text.find('=') != std::string::npos)
        text = httpEntry(text);
    text = withoutScheme(text);
    const size_t at = text.rfind('@');
    if (at != std::string::npos)
        text = text.substr(at + 1);
    text = text.substr(0, text.find('/'));
    std::string portText;
    if (!text.empty() && text[0] == '[') {
        const size_t close = text.find(']');
        if (close == std::string::npos)
            return false;
        host = text.substr(1, close - 1);
        if (close + 1 < text.size()) {
            if (text[close + 1] != ':')
                return false;
            portText = text.substr(close + 2);
        }
    } else {
        // An IPv6 address needs brackets: "fe80::1" splits here into host "fe80" and port text
        // ":1", which fails the digit check below.
        const size_t colon = text.find(':');
        host = text.substr(0, colon);
        if (colon != std::string::npos)
            portText = text.substr(colon + 1);
        if (colon != std::string::npos && portText.empty())
            return false;
    }
    if (host.empty() || host.find_first_of(" \t") != std::string::npos ||
        (text[0] != '[' && host.find(':') != std::string::npos))
        return false;
    if (portText.empty()) {
        port = kDefaultPort;
        return true;
    }
    if (portText.size() > 5 || portText.find_first_not_of("0123456789") != std::string::npos)
        return false;
    port = std::atoi(portText.c_str());
    return port > 0 && port <= 65535;
}

std::string TP2PProxyText::withoutCredentials(const std::string& text)
{
    const size_t at = text.rfind('@');
    if (at == std::string::npos)
        return text;
    const size_t scheme = text.find("://");
    const size_t start = scheme == std::string::npos || scheme > at ? 0 : scheme + 3;
    return text.substr(0, start) + text.substr(at + 1);
}
