#pragma once
#include "base/tlock.h"

#include <memory>

// Holds a TLock from construction until the last copy of the guard is gone.
class TLockGuard
{
public:
    explicit TLockGuard(TLock& lock)
        : _lock(&lock), _hold(std::make_shared<std::unique_lock<std::recursive_mutex>>(lock._mutex))
    {
    }

    TLock& lock() const { return *_lock; }

private:
    TLock* _lock;
    std::shared_ptr<std::unique_lock<std::recursive_mutex>> _hold;
};
