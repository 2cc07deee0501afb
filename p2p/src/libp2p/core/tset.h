#pragma once
#include "base/tlock.h"

#include <mutex>
#include <set>

// An ordered set of values between threads; each operation holds the set's own
// lock (named "TSetMutex", so the deadlock detector can name it) and no more.
// Each call holds it on the stack: some of these pass every message.
// Recursive, as an element let go under it may reach the container again.
template <class T>
class TSet : public TLock
{
public:
    TSet() : TLock("TSetMutex") {}
    TSet(const TSet&) = delete;
    TSet& operator=(const TSet&) = delete;

    void Insert(const T& value)
    {
        std::lock_guard<std::recursive_mutex> guard(mutex());
        _values.insert(value);
    }
    void Erase(const T& value)
    {
        std::lock_guard<std::recursive_mutex> guard(mutex());
        _values.erase(value);
    }
    bool Contains(const T& value)
    {
        std::lock_guard<std::recursive_mutex> guard(mutex());
        return _values.count(value) > 0;
    }
    bool Empty()
    {
        std::lock_guard<std::recursive_mutex> guard(mutex());
        return _values.empty();
    }
    void Clear()
    {
        std::lock_guard<std::recursive_mutex> guard(mutex());
        _values.clear();
    }
    // Replaces what values held by the members.
    void CopyTo(std::set<T>& values)
    {
        std::lock_guard<std::recursive_mutex> guard(mutex());
        values = _values;
    }

private:
    std::set<T> _values;  // guarded by the lock
};
