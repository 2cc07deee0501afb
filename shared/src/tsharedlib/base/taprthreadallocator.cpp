#include "base/taprthreadallocator.h"

#include "base/taprinit.h"

#include <apr_allocator.h>
#include <apr_thread_mutex.h>

TAprThreadAllocator::TAprThreadAllocator()
{
    TAprInit::ensure();
    apr_allocator_t* allocator = nullptr;
    if (apr_allocator_create(&allocator) != APR_SUCCESS)
        return;
    if (apr_pool_create_unmanaged_ex(&_owner, nullptr, allocator) != APR_SUCCESS) {
        apr_allocator_destroy(allocator);
        _owner = nullptr;
        return;
    }
    // Destroyed with its owner pool.
    apr_allocator_owner_set(allocator, _owner);
    apr_thread_mutex_t* mutex = nullptr;
    if (apr_thread_mutex_create(&mutex, APR_THREAD_MUTEX_DEFAULT, _owner) != APR_SUCCESS) {
        apr_pool_destroy(_owner);
        _owner = nullptr;
        return;
    }
    apr_allocator_mutex_set(allocator, mutex);
    apr_allocator_max_free_set(allocator, kKeptBytes);
    _allocator = allocator;
}

TAprThreadAllocator::~TAprThreadAllocator()
{
    if (_owner)
        apr_pool_destroy(_owner);
}

namespace {
// Plain, so that it can still be read once the slot below has ended (a pool
// made by an exit handler, after the thread's own objects are gone).
thread_local bool t_slotEnded = false;

struct ThreadSlot
{
    ~ThreadSlot() { t_slotEnded = true; }
    std::shared_ptr<TAprThreadAllocator> allocator;
};
thread_local ThreadSlot t_slot;
}

std::shared_ptr<TAprThreadAllocator> TAprThreadAllocator::ofThisThread()
{
    // Past the thread's end a pool gets an allocator of its own.
    if (t_slotEnded)
        return std::make_shared<TAprThreadAllocator>();
    if (!t_slot.allocator)
        t_slot.allocator = std::make_shared<TAprThreadAllocator>();
    return t_slot.allocator;
}

apr_status_t TAprThreadAllocator::createPool(apr_pool_t** pool)
{
    if (!_allocator)
        return apr_pool_create(pool, nullptr);
    return apr_pool_create_unmanaged_ex(pool, nullptr, _allocator);
}
