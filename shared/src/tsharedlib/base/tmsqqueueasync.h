#pragma once
#include "base/tlock.h"
#include "base/tlockguard.h"

#include <string>
#include <vector>

// A locked queue of owned pointers that never blocks: pop answers null when empty.
template <class T>
class TMsqQueueAsync
{
public:
    explicit TMsqQueueAsync(const std::string& name) : _lock(name) {}
    virtual ~TMsqQueueAsync() { clear(); }
    TMsqQueueAsync(const TMsqQueueAsync&) = delete;
    TMsqQueueAsync& operator=(const TMsqQueueAsync&) = delete;

    virtual void push(T* entry)
    {
        TLockGuard guard(_lock);
        _entries.push_back(entry);
    }

    // The oldest entry, now owned by the caller, or null.
    virtual T* pop()
    {
        TLockGuard guard(_lock);
        if (_entries.empty())
            return nullptr;
        T* entry = _entries.front();
        _entries.erase(_entries.begin());
        return entry;
    }

    virtual bool isEmpty()
    {
        TLockGuard guard(_lock);
        return _entries.empty();
    }

    // Deletes every queued entry.
    void clear()
    {
        std::vector<T*> entries;
        {
            TLockGuard guard(_lock);
            entries.swap(_entries);
        }
        for (T* entry : entries)
            delete entry;
    }

private:
    TLock _lock;
    std::vector<T*> _entries;
};
