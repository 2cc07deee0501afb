/*
 * Makes an APR pool at the first get() and destroys it with the object, if one was made.
 */
#include "base/tmempool.h"

#include "base/taprinit.h"
#include "base/taprthreadallocator.h"
#include "log/tassert.h"

TMemPool::TMemPool(const char*) {}

TMemPool::~TMemPool()
{
    // Runs before the member _memory is released, so the allocator is still there.
    if (_pool)
        apr_pool_destroy(_pool);
}

apr_pool_t* TMemPool::get()
{
    if (!_pool) {
        TAprInit::ensure();
        _memory = TAprThreadAllocator::ofThisThread();
        if (_memory->createPool(&_pool) != APR_SUCCESS)
            _pool = nullptr;
        TASSERT_DEFAULT(_pool);
    }
    return _pool;
}
