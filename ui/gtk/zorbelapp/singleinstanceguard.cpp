/*
 * Strips a leading "Global\" from the name, then tries once for the lock; callers ask for the
 * outcome.
 */
#include "singleinstanceguard.h"

namespace {
std::string withoutNamespace(const std::string& name)
{
    const std::string prefix = "Global\\";
    return name.compare(0, prefix.size(), prefix) == 0 ? name.substr(prefix.size()) : name;
}
}

SingleInstanceGuard::SingleInstanceGuard(const std::string& name) : _lock(withoutNamespace(name))
{
    _lock.tryAcquire();
}
