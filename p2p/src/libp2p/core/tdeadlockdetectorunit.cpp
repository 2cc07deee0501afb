/*
 * Check probes the watched lock by taking and at once releasing it through the guard for the kind
 * fixed at construction, and the description has a mutex of its own, so naming a unit never
 * touches the watched lock.
 */
#include "core/tdeadlockdetectorunit.h"

#include "base/tlockguard.h"
#include "base/tlocktryguard.h"

TDeadlockDetectorUnit::TDeadlockDetectorUnit(const std::shared_ptr<TSMutex>& mutex, const std::string& name)
    : _mutex(mutex), _kind(MutexKind), _name(name)
{
}

TDeadlockDetectorUnit::TDeadlockDetectorUnit(TLock* lock, const std::string& name)
    : _lock(lock), _kind(LockKind), _name(name)
{
}

void TDeadlockDetectorUnit::SetDescription(const std::string& description)
{
    std::lock_guard<std::mutex> guard(_descriptionMutex);
    _description = description;
}

std::string TDeadlockDetectorUnit::GetFullName() const
{
    std::lock_guard<std::mutex> guard(_descriptionMutex);
    return _description.empty() ? _name : _name + " " + _description;
}

bool TDeadlockDetectorUnit::Check(bool tryOnly)
{
    // Stays true for as long as a waiting check is stuck on a held lock, which is what
    // IsBeingChecked shows to other threads.
    _beingChecked = true;
    bool taken = true;
    if (_kind == MutexKind) {
        if (tryOnly)
            taken = TSMutex::ScopedTryLock(_mutex).isLocked();
        else
            TSMutex::ScopedLock hold(_mutex);
    } else {
        if (tryOnly)
            taken = TLockTryGuard(*_lock).isLocked();
        else
            TLockGuard hold(*_lock);
    }
    _beingChecked = false;
    return taken;
}
