#pragma once
#include "base/tlock.h"
#include "base/tlockguard.h"

#include <algorithm>
#include <list>

// A list of values between threads; each operation holds the list's own lock
// and no more.
template <class T>
class TSList : public TLock
{
public:
    TSList() : TLock("TSListMutex") {}

    void PushBack(const T& element)
    {
        TLockGuard guard(*this);
        _elements.push_back(element);
    }
    // Before all others: TryPopFront hands it out next.
    void PushFront(const T& element)
    {
        TLockGuard guard(*this);
        _elements.push_front(element);
    }
    // False, leaving element alone, when the list is empty.
    bool TryPopFront(T& element)
    {
        TLockGuard guard(*this);
        if (_elements.empty())
            return false;
        element = _elements.front();
        _elements.pop_front();
        return true;
    }
    size_t Size()
    {
        TLockGuard guard(*this);
        return _elements.size();
    }
    // By T's equality.
    bool Contains(const T& element)
    {
        TLockGuard guard(*this);
        return std::find(_elements.begin(), _elements.end(), element) != _elements.end();
    }

private:
    std::list<T> _elements;  // guarded by this lock
};
