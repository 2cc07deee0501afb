#pragma once
#include <apr_pools.h>

#include <memory>

class TAprThreadAllocator;

// An APR pool created at its first use and destroyed with its owner. Its
// memory comes from the allocator of the thread that first used it.
class TMemPool
{
public:
    explicit TMemPool(const char* name);
    ~TMemPool();
    TMemPool(const TMemPool&) = delete;
    TMemPool& operator=(const TMemPool&) = delete;

    apr_pool_t* get();
    bool isCreated() const { return _pool != nullptr; }

private:
    // Outlives the pool.
    std::shared_ptr<TAprThreadAllocator> _memory;
    apr_pool_t* _pool = nullptr;
};
