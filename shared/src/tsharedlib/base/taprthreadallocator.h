#pragma once
// A thread's APR allocator for short-lived pools (a connection's, a select's
// rows): what a destroyed pool gave back serves the next one instead of
// going back to the system and being mapped again.
#include <apr_pools.h>

#include <cstddef>
#include <memory>

class TAprThreadAllocator
{
public:
    // What the allocator keeps of freed pools; the rest goes back.
    static const std::size_t kKeptBytes = 256 * 1024;

    TAprThreadAllocator();
    ~TAprThreadAllocator();
    TAprThreadAllocator(const TAprThreadAllocator&) = delete;
    TAprThreadAllocator& operator=(const TAprThreadAllocator&) = delete;

    // The calling thread's. A pool's owner holds it as long as the pool: a
    // pool may end on another thread, or after its thread (the allocator
    // has a mutex, never contended in the usual case).
    static std::shared_ptr<TAprThreadAllocator> ofThisThread();

    // A pool of its own drawing on this allocator (on the process's own
    // when the allocator could not be made); APR's status.
    apr_status_t createPool(apr_pool_t** pool);

private:
    apr_pool_t* _owner = nullptr;
    apr_allocator_t* _allocator = nullptr;
};
