#pragma once
#include "base/tlock.h"

#include <deque>
#include <memory>
#include <mutex>

// A first-in, first-out queue of shared elements between threads; each
// operation holds the queue's own lock (named "TSQueueMutex", so the deadlock
// detector can name it) and no more. Each call holds it on the stack: some of
// these pass every message. Recursive, as an element let go under it may reach
// the container again.
template <class T>
class TSQueue : public TLock
{
public:
    TSQueue() : TLock("TSQueueMutex") {}
    TSQueue(const TSQueue&) = delete;
    TSQueue& operator=(const TSQueue&) = delete;

    void Push(const std::shared_ptr<T>& element)
    {
        std::lock_guard<std::recursive_mutex> guard(mutex());
        _elements.push_back(element);
    }
    // False, leaving element alone, when the queue is empty.
    bool TryPop(std::shared_ptr<T>& element)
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

private:
    std::deque<std::shared_ptr<T>> _elements;  // guarded by the lock
};
