#pragma once
#include <memory>
#include <mutex>
#include <string>

// Some callers give a mutex the pool they keep it on; the mutex needs none.
// Only declared: the plain logger below the base library uses this mutex too.
class MemoryPool;

// The named recursive mutex of the peer library and the plain logger: always
// on the heap, owned through std::shared_ptr; every hold keeps a copy, so the
// mutex outlives its holders.
class TSMutex
{
public:
    explicit TSMutex(const std::string& name) : _name(name) {}
    TSMutex(const std::string& name, const std::shared_ptr<MemoryPool>&) : _name(name) {}
    TSMutex(const TSMutex&) = delete;
    TSMutex& operator=(const TSMutex&) = delete;

    const std::string& name() const { return _name; }

    class ScopedLockBase
    {
    public:
        virtual bool isLocked() const = 0;
        virtual ~ScopedLockBase() = default;
    };

    // Each hold is on the stack: a lock taken per message must not cost an
    // allocation. The mutex is let go before the copy that keeps it alive.
    class ScopedLock : public ScopedLockBase
    {
    public:
        explicit ScopedLock(const std::shared_ptr<TSMutex>& mutex) : _mutex(mutex), _hold(mutex->_mutex) {}
        bool isLocked() const override { return true; }

    private:
        std::shared_ptr<TSMutex> _mutex;
        std::unique_lock<std::recursive_mutex> _hold;
    };

    class ScopedTryLock : public ScopedLockBase
    {
    public:
        explicit ScopedTryLock(const std::shared_ptr<TSMutex>& mutex)
            : _mutex(mutex), _hold(mutex->_mutex, std::try_to_lock)
        {
        }
        bool isLocked() const override { return _hold.owns_lock(); }

    private:
        std::shared_ptr<TSMutex> _mutex;
        std::unique_lock<std::recursive_mutex> _hold;
    };

private:
    const std::string _name;
    std::recursive_mutex _mutex;
};
