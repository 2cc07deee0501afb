#pragma once
#include "base/tlock.h"

#include <algorithm>
#include <list>
#include <mutex>

// A list of values between threads; each operation holds the list's own lock
// (named "TSListMutex", so the deadlock detector can name it) and no more.
// Each call holds it on the stack: some of these pass every message.
// Recursive, as an element let go under it may reach the container again.
template <class T>
class TSList : public TLock
{
public:
    TSList() : TLock("TSListMutex") {}
    TSList(const TSList&) = delete;
    TSList& operator=(const TSList&) = delete;

    void PushBack(const T& element)
    {
        std::lock_guard<std::recursive_mutex> guard(mutex());
        _elements.push_back(element);
    }
    // Before all others: TryPopFront hands it out next.
    void PushFront(const T& element)
    {
        std::lock_guard<std::recursive_mutex> guard(mutex());
        _elements.push_front(element);
    }
    // False, leaving element alone, when the list is empty.
    bool TryPopFront(T& element)
    {
        std::lock_guard<std::recursive_mutex> guard(mutex());
        if (_elements.empty())
            return false;
        element = _elements.front();
        _elements.pop_front();
        return true;
    }
    size_t Size()
    {
        std::lock_guard<std::recursive_mutex> guard(mutex());
        return _elements.size();
    }
    // By T's equality.
    bool Contains(const T& element)
    {
        std::lock_guard<std::recursive_mutex> guard(mutex());
        return std::find(_elements.begin(), _elements.end(), element) != _elements.end();
    }

private:
    std::list<T> _elements;  // guarded by the lock
};
