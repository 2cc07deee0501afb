#pragma once
#include "base/tmemorycounter.h"
#include "core/callbackstorageweak.h"
#include "core/messagequeuecallbackinterface.h"
#include "log/tsmutex.h"
#include "transport/p2pmessageenvelope.h"

#include <apr_time.h>

#include <memory>
#include <vector>

// Messages waiting between threads, handed out earliest time first. A
// message whose time has passed is thrown away when the queue is next looked
// at; every message that leaves other than by Pop is marked Dropped. The
// observers (the store this derives from) hear of every push.
class P2PMessageQueue : public CallbackStorageWeak<MessageQueueCallbackInterface>
{
public:
    P2PMessageQueue();
    // Marks what still waits Dropped.
    ~P2PMessageQueue() override;

    // Queues the message by time and tells the observers, under the queue's
    // mutex (recursive: an observer may use the queue again) unless the
    // queue was made to tell them after letting go of it.
    virtual void Push(const std::shared_ptr<P2PMessage>& message, apr_time_t time);
    // After dropping what has expired: the earliest message and its time, or
    // 0 with message left alone when none is left.
    virtual apr_time_t Pop(std::shared_ptr<P2PMessage>& message);
    // As Pop, and more tells whether Size would be above 0 right after.
    apr_time_t Pop(std::shared_ptr<P2PMessage>& message, bool& more);
    // The earliest message, kept and not checked for expiry.
    bool Front(std::shared_ptr<P2PMessage>& message);
    // How many expired messages were dropped.
    int DropExpired();
    // What is left after dropping what has expired.
    size_t Size();

protected:
    // Both run under the queue's mutex held by the caller.
    void DropAll();
    int _DropExpired();
    // Told of each message dropped because it expired.
    virtual void OnExpired(const std::shared_ptr<P2PMessage>& message) {}

    std::shared_ptr<TSMutex> _mutex;
    // Set once, before any push: observers are told without the mutex, so
    // one they wake does not wait for it.
    bool _notifyUnlocked = false;

private:
    void _NotifyQueued();
    // Pop's steps, with _mutex held.
    apr_time_t _Pop(std::shared_ptr<P2PMessage>& message);
    // Marks the earliest message Dropped and removes it.
    void DropTop();

    TMemoryCounter _counter;
    // A max-heap, as a priority queue keeps it; an entry that leaves is
    // moved out. Guarded by _mutex.
    std::vector<P2PMessageEnvelope> _entries;
};
