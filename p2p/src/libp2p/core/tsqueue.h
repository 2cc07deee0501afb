#pragma once
#include "base/tlock.h"
#include "base/tlockguard.h"

#include <deque>
#include <memory>

// A first-in, first-out queue of shared elements between threads; each
// operation holds the queue's own lock and no more.
template <class T>
class TSQueue : public TLock
{
public:
    TSQueue() : TLock("TSQueueMutex") {}

    void Push(const std::shared_ptr<T>& element)
    {
        TLockGuard guard(*this);
        _elements.push_back(element);
    }
    // False, leaving element alone, when the queue is empty.
    bool TryPop(std::shared_ptr<T>& element)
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

private:
    std::deque<std::shared_ptr<T>> _elements;  // guarded by this lock
};
