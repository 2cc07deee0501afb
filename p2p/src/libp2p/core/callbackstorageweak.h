#pragma once
#include "log/tsmutex.h"

#include <memory>
#include <set>
#include <utility>
#include <vector>

// Observers held by weak reference: the store never keeps one alive, and an
// observer need not unregister before it goes (later walks skip it).
//
// The walk, used by every subject:
//   for (auto it = store.CreateIterator(); !it->IsDone(); it->Next())
//       if (std::shared_ptr<T> observer; it->Get(observer)) observer->On...();
// It visits the observers registered when the iterator was made, on a copy
// made when they last changed and shared under the store's mutex, and calls
// them outside that mutex: observers
// may add or remove observers, themselves included, while they are called.
// Walk() gives the same iterator by value, for the walks of every message:
//   for (auto it = store.Walk(); !it.IsDone(); it.Next()) ...
template <class T>
class CallbackStorageWeak
{
public:
    using Observers = std::multiset<std::weak_ptr<T>, std::owner_less<std::weak_ptr<T>>>;

    // The observers in the set's order, as one change of the set left them.
    // Never changed once made: a walk shares it instead of copying it.
    using Snapshot = std::vector<std::weak_ptr<T>>;

    static std::shared_ptr<const Snapshot> SnapshotOf(const Observers& observers)
    {
        return std::make_shared<const Snapshot>(observers.begin(), observers.end());
    }

    class Iterator
    {
    public:
        explicit Iterator(std::shared_ptr<const Snapshot> observers) : _observers(std::move(observers)) {}
        Iterator(const Iterator&) = default;
        Iterator& operator=(const Iterator&) = default;
        Iterator(Iterator&&) = default;
        Iterator& operator=(Iterator&&) = default;

        void First() { _position = 0; }
        void Next() { ++_position; }
        bool IsDone() const { return _position >= _observers->size(); }
        // False when the current observer no longer exists.
        bool Get(std::shared_ptr<T>& observer) const
        {
            if (IsDone())
                return false;
            std::shared_ptr<T> current = (*_observers)[_position].lock();
            if (!current)
                return false;
            observer = current;
            return true;
        }

    private:
        std::shared_ptr<const Snapshot> _observers;
        size_t _position = 0;
    };

    CallbackStorageWeak()
        : _snapshot(SnapshotOf(_observers)), _mutex(std::make_shared<TSMutex>("CallbackStorageWeakMutex"))
    {
    }
    virtual ~CallbackStorageWeak() = default;
    CallbackStorageWeak(const CallbackStorageWeak&) = delete;
    CallbackStorageWeak& operator=(const CallbackStorageWeak&) = delete;

    // The same observer added twice is called twice.
    virtual void Add(const std::shared_ptr<T>& observer)
    {
        TSMutex::ScopedLock lock(_mutex);
        _observers.insert(observer);
        _snapshot = SnapshotOf(_observers);
    }
    // Erases one entry of that observer, if any.
    virtual void Remove(const std::shared_ptr<T>& observer)
    {
        TSMutex::ScopedLock lock(_mutex);
        auto found = _observers.find(observer);
        if (found == _observers.end())
            return;
        _observers.erase(found);
        _snapshot = SnapshotOf(_observers);
    }
    virtual void Clear()
    {
        TSMutex::ScopedLock lock(_mutex);
        _observers.clear();
        _snapshot = SnapshotOf(_observers);
    }
    // Recursive: a subject may hold it around several operations.
    virtual std::shared_ptr<TSMutex> GetMutex() const { return _mutex; }
    virtual std::unique_ptr<Iterator> CreateIterator() const
    {
        return std::make_unique<Iterator>(Walk());
    }
    // The same walk without a block of its own.
    Iterator Walk() const
    {
        TSMutex::ScopedLock lock(_mutex);
        return Iterator(_snapshot);
    }

private:
    Observers _observers;                       // guarded by _mutex
    std::shared_ptr<const Snapshot> _snapshot;  // guarded by _mutex; made anew on each change
    std::shared_ptr<TSMutex> _mutex;
};
