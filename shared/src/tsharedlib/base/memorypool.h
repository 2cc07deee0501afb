#pragma once
#include <apr_pools.h>

// An APR pool created at once, whose allocator returns freed blocks to the
// system (it keeps at most 32 bytes). Owned through std::shared_ptr.
class MemoryPool
{
public:
    MemoryPool();
    ~MemoryPool();
    MemoryPool(const MemoryPool&) = delete;
    MemoryPool& operator=(const MemoryPool&) = delete;

    apr_pool_t* get() const { return _pool; }

private:
    apr_pool_t* _pool = nullptr;
};
