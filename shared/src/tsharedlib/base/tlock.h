#pragma once
#include <mutex>
#include <string>

// A named recursive mutex, only ever held through TLockGuard or TLockTryGuard.
// The name serves diagnostics only and need not be unique.
class TLock
{
public:
    explicit TLock(const std::string& name) : _name(name) {}
    TLock(const TLock&) = delete;
    TLock& operator=(const TLock&) = delete;

    const std::string& name() const { return _name; }

private:
    friend class TLockGuard;
    friend class TLockTryGuard;

    const std::string _name;
    std::recursive_mutex _mutex;
};
