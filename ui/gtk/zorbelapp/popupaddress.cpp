/*
 * Sorts an address by its prefix, starting from a refused target so that the early returns need no
 * result of their own, and measures the length last, on the address as it will be handed on.
 */
#include "popupaddress.h"

#include <algorithm>

PopupAddress::Target PopupAddress::resolve(const std::string& address, const std::string& pageBase)
{
    const bool control = std::any_of(address.begin(), address.end(), [](char c) {
        return static_cast<unsigned char>(c) < 0x20 || c == 0x7f;
    });
    Target target{Refused, std::string()};
    if (control)
        return target;
    if (startsWith(address, "dhttp://") || startsWith(address, "dhttps://")) {
        target = {Browser, address.substr(1)};
    } else if (startsWith(address, "http://") || startsWith(address, "https://")) {
        const std::string local = origin(pageBase);
        const bool sameOrigin = !local.empty() && origin(address) == local;
        target = {sameOrigin ? Popup : Browser, address};
    } else {
        // A scheme of its own ("file:", "javascript:", ...) or a host of its
        // own ("//host") is no page of ours.
        const std::size_t colon = address.find(':');
        // A colon ends a scheme only before the first "/", "?" or "#": "file:x" is refused,
        // "page?t=10:30" is relative. Without a delimiter the search gives npos, which exceeds
        // every colon position.
        const bool scheme = colon != std::string::npos && colon < address.find_first_of("/?#");
        if (scheme || startsWith(address, "//"))
            return target;
        target = {Popup, pageBase + address};
    }
    if (target.address.size() > kMaxAddress)
        return {Refused, std::string()};
    return target;
}

bool PopupAddress::startsWith(const std::string& text, const std::string& prefix)
{
    return text.compare(0, prefix.size(), prefix) == 0;
}

std::string PopupAddress::origin(const std::string& address)
{
    const std::size_t scheme = address.find("://");
    if (scheme == std::string::npos)
        return std::string();
    const std::size_t end = address.find_first_of("/?#", scheme + 3);
    std::string text = address.substr(0, end);
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
    return text;
}
