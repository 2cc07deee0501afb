#pragma once
#include "base/tcondition.h"
#include "base/tlock.h"
#include "base/tlockguard.h"

#include <cstdint>
#include <memory>
#include <string>

// Many readers at once, or one writer alone. Readers do not hold the lock while
// they read; a steady stream of readers can delay a writer. A thread holding a
// read guard must not take the write guard.
class TReadWriteLock
{
public:
    explicit TReadWriteLock(const std::string& name) : _name(name), _lock(name) {}
    TReadWriteLock(const TReadWriteLock&) = delete;
    TReadWriteLock& operator=(const TReadWriteLock&) = delete;

    class ReadGuard
    {
    public:
        explicit ReadGuard(TReadWriteLock& lock);
        ~ReadGuard();
        ReadGuard(const ReadGuard&) = delete;
        ReadGuard& operator=(const ReadGuard&) = delete;

    private:
        TReadWriteLock* _rw;
    };

    class WriteGuard
    {
    public:
        explicit WriteGuard(TReadWriteLock& lock);
        ~WriteGuard();
        WriteGuard(const WriteGuard&) = delete;
        WriteGuard& operator=(const WriteGuard&) = delete;

    private:
        TReadWriteLock* _rw;
        std::unique_ptr<TLockGuard> _guard;
    };

private:
    std::string _name;
    TLock _lock;
    TCondition _condition;
    int32_t _readers = 0;
};
