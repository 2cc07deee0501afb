#pragma once
#include <cstdint>
#include <string>

class TWatchdog;

// Registers a long operation with the watchdog for as long as it lives,
// under "<name> - <text>".
class WatchdogScope
{
public:
    WatchdogScope(const std::string& name, const std::string& text, int64_t timeout);
    WatchdogScope(TWatchdog& watchdog, const std::string& name, const std::string& text,
                  int64_t timeout);
    ~WatchdogScope();
    WatchdogScope(const WatchdogScope&) = delete;
    WatchdogScope& operator=(const WatchdogScope&) = delete;

    const std::string& getName() const { return _name; }

private:
    TWatchdog& _watchdog;
    std::string _name;
};
