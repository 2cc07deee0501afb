/*
 * Answers which proxy to use from one process-wide setting and the environment. A configured URL
 * wins for every scheme; without one the variables are read afresh at each call, so later changes
 * to them are seen.
 */
#include "platform/tsystemproxy.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <mutex>

namespace {
// Guards g_configured; readers take a copy under it, so a string is never read while it is being
// replaced.
std::mutex g_mutex;
std::string g_configured;

std::string variable(const std::string& name)
{
    // An unset variable and an empty one both come out as "", so either lets the search go on.
    const char* value = std::getenv(name.c_str());
    return value ? std::string(value) : std::string();
}

std::string lower(std::string text)
{
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

std::string upper(std::string text)
{
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
    return text;
}

std::string allProxy()
{
    std::string value = variable("all_proxy");
    return value.empty() ? variable("ALL_PROXY") : value;
}
}

void TSystemProxy::setConfigured(const std::string& proxyUrl)
{
    std::lock_guard<std::mutex> hold(g_mutex);
    g_configured = proxyUrl;
}

std::string TSystemProxy::configured()
{
    std::lock_guard<std::mutex> hold(g_mutex);
    return g_configured;
}

std::string TSystemProxy::proxyFor(const std::string& scheme)
{
    std::string value = configured();
    if (!value.empty())
        return value;
    std::string name = lower(scheme);
    if (!name.empty()) {
        // "HTTPS" asks for https_proxy, then HTTPS_PROXY; an empty scheme goes straight to the
        // all_proxy pair.
        value = variable(name + "_proxy");
        if (value.empty() && name != "http")
            value = variable(upper(name) + "_PROXY");
        if (!value.empty())
            return value;
    }
    return allProxy();
}

std::string TSystemProxy::systemProxy()
{
    std::string value = configured();
    if (value.empty())
        value = proxyFor("https");
    if (value.empty())
        value = proxyFor("http");
    return value;
}
