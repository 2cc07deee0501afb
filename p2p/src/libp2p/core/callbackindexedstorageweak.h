#pragma once
#include "core/callbackstorageweak.h"

#include <map>
#include <string>

// Observers held by weak reference per key text (a service id, ...); walked
// as CallbackStorageWeak's are. A key stays when Remove empties it; only
// RemoveKey or Clear take it away.
template <class T>
class CallbackIndexedStorageWeak
{
public:
    using Observers = typename CallbackStorageWeak<T>::Observers;
    using Snapshot = typename CallbackStorageWeak<T>::Snapshot;
    using Iterator = typename CallbackStorageWeak<T>::Iterator;

    CallbackIndexedStorageWeak() : _mutex(std::make_shared<TSMutex>("CallbackIndexedStorageWeakMutex")) {}
    virtual ~CallbackIndexedStorageWeak() = default;
    CallbackIndexedStorageWeak(const CallbackIndexedStorageWeak&) = delete;
    CallbackIndexedStorageWeak& operator=(const CallbackIndexedStorageWeak&) = delete;

    virtual void Add(const std::string& key, const std::shared_ptr<T>& observer)
    {
        TSMutex::ScopedLock lock(_mutex);
        Entry& entry = _keys[key];
        entry.observers.insert(observer);
        entry.snapshot = CallbackStorageWeak<T>::SnapshotOf(entry.observers);
    }
    virtual void Remove(const std::string& key, const std::shared_ptr<T>& observer)
    {
        TSMutex::ScopedLock lock(_mutex);
        auto entry = _keys.find(key);
        if (entry == _keys.end())
            return;
        auto found = entry->second.observers.find(observer);
        if (found == entry->second.observers.end())
            return;
        entry->second.observers.erase(found);
        entry->second.snapshot = CallbackStorageWeak<T>::SnapshotOf(entry->second.observers);
    }
    virtual void Clear()
    {
        TSMutex::ScopedLock lock(_mutex);
        _keys.clear();
    }
    virtual std::shared_ptr<TSMutex> GetMutex() const { return _mutex; }
    // False, leaving iterator alone, when the key is not there.
    virtual bool CreateIterator(const std::string& key, std::unique_ptr<Iterator>& iterator) const
    {
        TSMutex::ScopedLock lock(_mutex);
        auto entry = _keys.find(key);
        if (entry == _keys.end())
            return false;
        iterator = std::make_unique<Iterator>(entry->second.snapshot);
        return true;
    }
    // The same walk without a block of its own; one over nobody when the key
    // is not there.
    Iterator Walk(const std::string& key) const
    {
        TSMutex::ScopedLock lock(_mutex);
        auto entry = _keys.find(key);
        return Iterator(entry == _keys.end() ? Nobody() : entry->second.snapshot);
    }
    virtual void RemoveKey(const std::string& key)
    {
        TSMutex::ScopedLock lock(_mutex);
        _keys.erase(key);
    }

private:
    static const std::shared_ptr<const Snapshot>& Nobody()
    {
        static const std::shared_ptr<const Snapshot> nobody = std::make_shared<const Snapshot>();
        return nobody;
    }

    struct Entry
    {
        Observers observers;
        std::shared_ptr<const Snapshot> snapshot = CallbackStorageWeak<T>::SnapshotOf(Observers());
    };
    std::map<std::string, Entry> _keys;  // guarded by _mutex
    std::shared_ptr<TSMutex> _mutex;
};
