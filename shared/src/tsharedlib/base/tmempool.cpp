#include "base/tmempool.h"

#include "base/taprinit.h"
#include "log/tassert.h"

TMemPool::TMemPool(const char*) {}

TMemPool::~TMemPool()
{
    if (_pool)
        apr_pool_destroy(_pool);
}

apr_pool_t* TMemPool::get()
{
    if (!_pool) {
        TAprInit::ensure();
        apr_pool_create(&_pool, nullptr);
        TASSERT_DEFAULT(_pool);
    }
    return _pool;
}
