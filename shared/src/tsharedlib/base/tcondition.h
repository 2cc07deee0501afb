#pragma once
#include "base/tmempool.h"

#include <apr_thread_cond.h>
#include <apr_thread_mutex.h>
#include <apr_time.h>

// A condition variable with its own mutex. A signal sent while nobody waits is
// kept (at most one) and ends the next wait at once, so that a wake-up sent
// between a caller's test of its state and its wait is never lost.
class TCondition
{
public:
    TCondition();
    ~TCondition();
    TCondition(const TCondition&) = delete;
    TCondition& operator=(const TCondition&) = delete;

    void signal();
    void wait();
    void timedWait(apr_interval_time_t microseconds);

private:
    TMemPool _pool;
    apr_thread_mutex_t* _mutex = nullptr;
    apr_thread_cond_t* _cond = nullptr;
    bool _pending = false;
};
