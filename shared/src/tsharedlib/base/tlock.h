#pragma once
#include <mutex>
#include <string>

// A named recursive mutex, held through TLockGuard or TLockTryGuard (and by a
// class that is a lock, on the stack). The name serves diagnostics only and
// need not be unique.
class TLock
{
public:
    explicit TLock(const std::string& name) : _name(name) {}
    TLock(const TLock&) = delete;
    TLock& operator=(const TLock&) = delete;

    const std::string& name() const { return _name; }

protected:
    // For a class that is a lock and holds itself on every call, where a
    // guard's allocation would cost more than the call.
    std::recursive_mutex& mutex() { return _mutex; }

private:
    friend class TLockGuard;
    friend class TLockTryGuard;

    const std::string _name;
    std::recursive_mutex _mutex;
};
