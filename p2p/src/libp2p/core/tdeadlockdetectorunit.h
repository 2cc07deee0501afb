#pragma once
#include "base/tlock.h"
#include "log/tsmutex.h"

#include <atomic>
#include <memory>
#include <mutex>
#include <string>

// One lock watched by the deadlock detector: a TSMutex, or a TLock that its
// owner keeps alive for as long as it keeps this unit.
class TDeadlockDetectorUnit
{
public:
    TDeadlockDetectorUnit(const std::shared_ptr<TSMutex>& mutex, const std::string& name);
    TDeadlockDetectorUnit(TLock* lock, const std::string& name);
    TDeadlockDetectorUnit(const TDeadlockDetectorUnit&) = delete;
    TDeadlockDetectorUnit& operator=(const TDeadlockDetectorUnit&) = delete;

    // Tells apart the many instances of one class.
    void SetDescription(const std::string& description);
    // The name, and the description after one blank when there is one.
    std::string GetFullName() const;

    // Takes the lock and releases it at once; try-only does not wait and
    // answers whether it got the lock.
    bool Check(bool tryOnly);
    bool IsBeingChecked() const { return _beingChecked; }

private:
    enum Kind { MutexKind = 0, LockKind = 1 };

    std::shared_ptr<TSMutex> _mutex;
    TLock* _lock = nullptr;
    const Kind _kind;
    std::atomic<bool> _beingChecked{false};
    const std::string _name;
    mutable std::mutex _descriptionMutex;
    std::string _description;  // guarded by _descriptionMutex
};
