#pragma once
#include <apr_pools.h>

// An APR pool created at its first use and destroyed with its owner.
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
    apr_pool_t* _pool = nullptr;
};
