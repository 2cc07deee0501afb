/*
 * Keeps one pending flag under the mutex: signal sets it, and a wait sleeps until it is set, then
 * clears it.
 */
#include "base/tcondition.h"

TCondition::TCondition() : _pool("TCondition")
{
    apr_thread_mutex_create(&_mutex, APR_THREAD_MUTEX_NESTED, _pool.get());
    apr_thread_cond_create(&_cond, _pool.get());
}

TCondition::~TCondition()
{
    apr_thread_cond_destroy(_cond);
    apr_thread_mutex_destroy(_mutex);
}

void TCondition::signal()
{
    apr_thread_mutex_lock(_mutex);
    _pending = true;
    apr_thread_cond_signal(_cond);
    apr_thread_mutex_unlock(_mutex);
}

void TCondition::wait()
{
    apr_thread_mutex_lock(_mutex);
    // A loop, since APR may wake a waiter without a signal.
    while (!_pending)
        apr_thread_cond_wait(_cond, _mutex);
    _pending = false;
    apr_thread_mutex_unlock(_mutex);
}

void TCondition::timedWait(apr_interval_time_t microseconds)
{
    // Fixed once, so that early wake-ups do not lengthen the wait; zero or less only takes a kept
    // signal.
    apr_time_t deadline = apr_time_now() + microseconds;
    apr_thread_mutex_lock(_mutex);
    while (!_pending) {
        apr_time_t left = deadline - apr_time_now();
        if (left <= 0)
            break;
        apr_thread_cond_timedwait(_cond, _mutex, left);
    }
    _pending = false;
    apr_thread_mutex_unlock(_mutex);
}
