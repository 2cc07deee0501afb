#pragma once
#include <apr_pools.h>

#include <cstddef>

// An APR pool created at once, owned through std::shared_ptr. Its blocks
// come from the process's own allocator, which keeps up to kKeptBytes of
// freed blocks for the next pools and returns the rest to the system: the
// peer port makes and ends a pool per connection, and a block mapped anew
// for each cost more than the rest of the accept.
class MemoryPool
{
public:
    static const std::size_t kKeptBytes = 512 * 1024;

    MemoryPool();
    ~MemoryPool();
    MemoryPool(const MemoryPool&) = delete;
    MemoryPool& operator=(const MemoryPool&) = delete;

    apr_pool_t* get() const { return _pool; }

private:
    apr_pool_t* _pool = nullptr;
};
