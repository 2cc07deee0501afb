#pragma once
#include "base/memorypool.h"

#include <apr_thread_cond.h>
#include <apr_thread_mutex.h>

#include <cstdint>
#include <memory>

// A settable event. In one-time-use mode, once signalled every wait returns at
// once until Reset; otherwise each wait waits for a signal (one signal sent
// while nobody waits is kept and ends the next wait).
class TSSignal
{
public:
    explicit TSSignal(bool oneTimeUse);
    TSSignal(const std::shared_ptr<MemoryPool>& pool, bool oneTimeUse);
    ~TSSignal();
    TSSignal(const TSSignal&) = delete;
    TSSignal& operator=(const TSSignal&) = delete;

    // timeout in microseconds; -1 waits without a time-out.
    void Wait(int64_t timeout);
    void Signal();
    void Reset();

private:
    void create();

    std::shared_ptr<MemoryPool> _pool;
    apr_thread_mutex_t* _mutex = nullptr;
    apr_thread_cond_t* _cond = nullptr;
    const bool _oneTimeUse;
    bool _set = false;
    bool _pending = false;
};
