#pragma once
#include <string>

// Stand-in of the system's proxy setting: a configured proxy first, else the
// usual environment variables. Answers a proxy URL as libcurl takes it.
class TSystemProxy
{
public:
    // The program's own setting; an empty text removes it.
    static void setConfigured(const std::string& proxyUrl);
    static std::string configured();

    // The proxy for a URL scheme ("http", "https", ...), "" when there is none:
    // the setting, else <scheme>_proxy (HTTPS_PROXY too for "https"; never
    // HTTP_PROXY, which a CGI client may set), else all_proxy / ALL_PROXY.
    static std::string proxyFor(const std::string& scheme);

    // The system-wide answer when no scheme is known: the setting, else
    // https_proxy, http_proxy, all_proxy in that order.
    static std::string systemProxy();
};
