#pragma once
#include <cstddef>
#include <string>

// Where an address a page asks a pop-up for leads, decided by its start:
// "dhttp(s)://" to the default browser, an absolute address of the local
// pages' origin to a pop-up, another absolute http(s) address to the default
// browser, a relative one to a pop-up of the pages; anything else nowhere.
class PopupAddress
{
public:
    enum Kind { Refused, Browser, Popup };
    struct Target
    {
        Kind kind;
        std::string address;
    };
    // The longest address the shell hands on.
    static constexpr std::size_t kMaxAddress = 5120;

    static Target resolve(const std::string& address, const std::string& pageBase);

private:
    static bool startsWith(const std::string& text, const std::string& prefix);
    // "http://host:port" of an absolute address; "" without one.
    static std::string origin(const std::string& address);
};
