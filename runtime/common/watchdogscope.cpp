/*
 * Ties a watchdog registration to a C++ scope: the constructor registers and the destructor
 * unregisters, also when an exception leaves the scope. The watchdog is held by reference and must
 * outlive it.
 */
#include "common/watchdogscope.h"

#include "common/twatchdog.h"

WatchdogScope::WatchdogScope(const std::string& name, const std::string& text, int64_t timeout)
    : WatchdogScope(TWatchdog::instance(), name, text, timeout)
{
}

WatchdogScope::WatchdogScope(TWatchdog& watchdog, const std::string& name, const std::string& text,
                             int64_t timeout)
    : _watchdog(watchdog), _name(name + " - " + text)
{
    _watchdog.registerTask(_name, timeout);
}

WatchdogScope::~WatchdogScope()
{
    _watchdog.unregisterTask(_name);
}
