/*
 * Wraps a recursive, robust pthread mutex and the scoped holders that take and release it. The
 * blocking and the non-waiting attempt both hand their pthread result to ScopedLock::take, which
 * decides whether the holder owns the mutex.
 */
#include "link/base/tlock.h"

#include "log/tloggerptr.h"

#include <cerrno>
#include <system_error>

namespace wexmar {

TLock::TLock(const std::string& name) : _name(name)
{
    pthread_mutexattr_t attributes;
    int error = pthread_mutexattr_init(&attributes);
    if (error == 0) {
        pthread_mutexattr_settype(&attributes, PTHREAD_MUTEX_RECURSIVE);
        pthread_mutexattr_setrobust(&attributes, PTHREAD_MUTEX_ROBUST);
        error = pthread_mutex_init(&_mutex, &attributes);
        pthread_mutexattr_destroy(&attributes);
    }
    if (error != 0)
        throw std::system_error(error, std::generic_category(), "lock " + name);
}

TLock::~TLock()
{
    pthread_mutex_destroy(&_mutex);
}

TLock::ScopedLock::ScopedLock(TLock& lock) : _lock(lock)
{
    this->lock();
}

TLock::ScopedLock::ScopedLock(TLock& lock, bool take) : _lock(lock)
{
    if (take)
        this->lock();
}

void TLock::ScopedLock::lock()
{
    // A second lock() on one holder must not deepen the recursive count, because unlock() releases
    // just one level.
    if (!_held)
        take(pthread_mutex_lock(&_lock._mutex));
}

void TLock::ScopedLock::take(int result)
{
    if (result == EOWNERDEAD) {
        // Its owner ended holding it: what it guarded may be half changed,
        // but waiting for good would be worse.
        static const TLoggerPtr logger = getLogger("addin.mutex");
        LOG4CXX_ERROR(logger, "abandoned mutex");
        // Has to happen before the unlock: a robust mutex released while still inconsistent can't
        // be locked again.
        pthread_mutex_consistent(&_lock._mutex);
    } else if (result != 0) {
        // A trylock that finds the mutex busy ends here, with _held still false.
        return;
    }
    _held = true;
}

TLock::ScopedTryLock::ScopedTryLock(TLock& lock) : _hold(lock, false)
{
    _hold.take(pthread_mutex_trylock(&lock._mutex));
}

void TLock::ScopedLock::unlock()
{
    if (!_held)
        return;
    pthread_mutex_unlock(&_lock._mutex);
    _held = false;
}

}
