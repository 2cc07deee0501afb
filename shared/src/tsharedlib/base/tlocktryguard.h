#pragma once
#include "base/tlock.h"

#include <memory>

// One non-blocking attempt at a TLock; releases it only if the attempt succeeded.
class TLockTryGuard
{
public:
    explicit TLockTryGuard(TLock& lock)
        : _lock(&lock),
          _hold(std::make_shared<std::unique_lock<std::recursive_mutex>>(lock._mutex, std::try_to_lock))
    {
    }

    bool isLocked() const { return _hold->owns_lock(); }
    TLock& lock() const { return *_lock; }

private:
    TLock* _lock;
    std::shared_ptr<std::unique_lock<std::recursive_mutex>> _hold;
};
