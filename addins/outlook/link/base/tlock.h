#pragma once
#include <pthread.h>

#include <string>

namespace wexmar {

// The add-in's named lock: recursive, and robust, so that a thread that ends
// while holding it does not leave it held for good: the next taker logs
// "abandoned mutex" (ERROR, "addin.mutex") and goes on as its owner.
class TLock
{
public:
    // A mutex that cannot be made is thrown as std::system_error.
    explicit TLock(const std::string& name);
    ~TLock();
    TLock(const TLock&) = delete;
    TLock& operator=(const TLock&) = delete;

    const std::string& name() const { return _name; }

    // Holds the lock from construction (or lock) until destruction (or unlock).
    class ScopedLock
    {
    public:
        explicit ScopedLock(TLock& lock);
        // Taken only when take is true.
        ScopedLock(TLock& lock, bool take);
        ~ScopedLock() { unlock(); }
        ScopedLock(const ScopedLock&) = delete;
        ScopedLock& operator=(const ScopedLock&) = delete;

        // Nothing when this holder holds the lock already.
        void lock();
        void unlock();
        bool isLocked() const { return _held; }

    private:
        friend class TLock;
        void take(int result);

        TLock& _lock;
        bool _held = false;
    };

    // One attempt that does not wait; holds the lock only when it got it.
    class ScopedTryLock
    {
    public:
        explicit ScopedTryLock(TLock& lock);
        ~ScopedTryLock() { _hold.unlock(); }
        ScopedTryLock(const ScopedTryLock&) = delete;
        ScopedTryLock& operator=(const ScopedTryLock&) = delete;

        bool isLocked() const { return _hold.isLocked(); }

    private:
        ScopedLock _hold;
    };

private:
    const std::string _name;
    pthread_mutex_t _mutex;
};

using TLockGuard = TLock::ScopedLock;
using TLockTryGuard = TLock::ScopedTryLock;

}
