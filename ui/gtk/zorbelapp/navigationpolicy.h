#pragma once
#include <string>

// Where an address the pages navigate to (or open a window for) goes: only
// the local page server's origin stays inside the program; other http and
// https addresses go to the user's default browser; anything else nowhere.
class NavigationPolicy
{
public:
    enum Decision { Inside, DefaultBrowser, Nowhere };

    // pageBase: the pages' base address ("http://127.0.0.1:<port>/...").
    static Decision decide(const std::string& address, const std::string& pageBase);
    // "scheme://host:port" in lower case; "" when the address has no
    // authority or carries user information.
    static std::string originOf(const std::string& address);
};
