#include "base/tssignal.h"

#include "log/tassert.h"

#include <apr_time.h>

TSSignal::TSSignal(bool oneTimeUse) : _pool(std::make_shared<MemoryPool>()), _oneTimeUse(oneTimeUse)
{
    create();
}

TSSignal::TSSignal(const std::shared_ptr<MemoryPool>& pool, bool oneTimeUse)
    : _pool(pool), _oneTimeUse(oneTimeUse)
{
    create();
}

void TSSignal::create()
{
    apr_status_t status = apr_thread_mutex_create(&_mutex, APR_THREAD_MUTEX_NESTED, _pool->get());
    TASSERT_DEFAULT(status == 0);
    status = apr_thread_cond_create(&_cond, _pool->get());
    TASSERT_DEFAULT(status == 0);
}

TSSignal::~TSSignal()
{
    apr_thread_cond_destroy(_cond);
    apr_thread_mutex_destroy(_mutex);
}

void TSSignal::Wait(int64_t timeout)
{
    apr_thread_mutex_lock(_mutex);
    if (!(_oneTimeUse && _set)) {
        const apr_time_t deadline = apr_time_now() + timeout;
        while (!_pending) {
            if (timeout < 0) {
                apr_thread_cond_wait(_cond, _mutex);
                continue;
            }
            apr_time_t left = deadline - apr_time_now();
            if (left <= 0)
                break;
            apr_thread_cond_timedwait(_cond, _mutex, left);
        }
        _pending = false;
    }
    apr_thread_mutex_unlock(_mutex);
}

void TSSignal::Signal()
{
    apr_thread_mutex_lock(_mutex);
    _set = true;
    _pending = true;
    apr_thread_cond_signal(_cond);
    apr_thread_mutex_unlock(_mutex);
}

void TSSignal::Reset()
{
    apr_thread_mutex_lock(_mutex);
    if (_set) {
        _set = false;
        _pending = false;
    }
    apr_thread_mutex_unlock(_mutex);
}
