#pragma once
#include "base/tlock.h"
#include "base/tlockguard.h"

#include <set>

// An ordered set of values between threads; each operation holds the set's
// own lock and no more.
template <class T>
class TSet : public TLock
{
public:
    TSet() : TLock("TSetMutex") {}

    void Insert(const T& value)
    {
        TLockGuard guard(*this);
        _values.insert(value);
    }
    void Erase(const T& value)
    {
        TLockGuard guard(*this);
        _values.erase(value);
    }
    bool Contains(const T& value)
    {
        TLockGuard guard(*this);
        return _values.count(value) > 0;
    }
    bool Empty()
    {
        TLockGuard guard(*this);
        return _values.empty();
    }
    void Clear()
    {
        TLockGuard guard(*this);
        _values.clear();
    }
    // Replaces what values held by the members.
    void CopyTo(std::set<T>& values)
    {
        TLockGuard guard(*this);
        values = _values;
    }

private:
    std::set<T> _values;  // guarded by this lock
};
