#include "base/treadwritelock.h"

TReadWriteLock::ReadGuard::ReadGuard(TReadWriteLock& lock) : _rw(&lock)
{
    TLockGuard guard(_rw->_lock);
    ++_rw->_readers;
}

TReadWriteLock::ReadGuard::~ReadGuard()
{
    TLockGuard guard(_rw->_lock);
    if (--_rw->_readers == 0)
        _rw->_condition.signal();
}

TReadWriteLock::WriteGuard::WriteGuard(TReadWriteLock& lock) : _rw(&lock)
{
    _guard = std::make_unique<TLockGuard>(_rw->_lock);
    while (_rw->_readers != 0) {
        _guard.reset();
        // A reader that leaves between the reset and the wait leaves a pending
        // wake-up on the condition, so this wait cannot miss it.
        _rw->_condition.wait();
        _guard = std::make_unique<TLockGuard>(_rw->_lock);
    }
}

TReadWriteLock::WriteGuard::~WriteGuard()
{
    _guard.reset();
    // A reader leaving wakes only one waiting writer; hand the wake-up on, or a
    // second writer waiting for the readers would wait forever.
    _rw->_condition.signal();
}
