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
    using Iterator = typename CallbackStorageWeak<T>::Iterator;

    CallbackIndexedStorageWeak() : _mutex(std::make_shared<TSMutex>("CallbackIndexedStorageWeakMutex")) {}
    virtual ~CallbackIndexedStorageWeak() = default;
    CallbackIndexedStorageWeak(const CallbackIndexedStorageWeak&) = delete;
    CallbackIndexedStorageWeak& operator=(const CallbackIndexedStorageWeak&) = delete;

    virtual void Add(const std::string& key, const std::shared_ptr<T>& observer)
    {
        TSMutex::ScopedLock lock(_mutex);
        std::shared_ptr<Observers>& observers = _keys[key];
        if (!observers)
            observers = std::make_shared<Observers>();
        observers->insert(observer);
    }
    virtual void Remove(const std::string& key, const std::shared_ptr<T>& observer)
    {
        TSMutex::ScopedLock lock(_mutex);
        auto entry = _keys.find(key);
        if (entry == _keys.end())
            return;
        auto found = entry->second->find(observer);
        if (found != entry->second->end())
            entry->second->erase(found);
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
        iterator = std::make_unique<Iterator>(*entry->second);
        return true;
    }
    virtual void RemoveKey(const std::string& key)
    {
        TSMutex::ScopedLock lock(_mutex);
        _keys.erase(key);
    }

private:
    std::map<std::string, std::shared_ptr<Observers>> _keys;  // guarded by _mutex
    std::shared_ptr<TSMutex> _mutex;
};
