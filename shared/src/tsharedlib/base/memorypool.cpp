/*
 * Ties a parentless APR pool to the lifetime of a C++ object.
 */
#include "base/memorypool.h"

#include "base/taprinit.h"
#include "log/tassert.h"

#include <apr_allocator.h>

MemoryPool::MemoryPool()
{
    // APR must be initialised before its first pool.
    TAprInit::ensure();
    apr_status_t status = apr_pool_create(&_pool, nullptr);
    TASSERT_DEFAULT(status == 0);
    apr_allocator_max_free_set(apr_pool_allocator_get(_pool), kKeptBytes);
}

MemoryPool::~MemoryPool()
{
    apr_pool_destroy(_pool);
}
