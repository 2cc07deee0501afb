/*
 * Keeps messages in a binary heap ordered by time, so the earliest sits at the front. Push adds an
 * entry and notifies the observers; Pop and Size first discard what has expired, through DropTop,
 * which marks a message dropped, and OnExpired, which lets a subclass react. The mutex guards the
 * heap, and the underscore-named helpers that touch it expect their caller to hold it.
 */
#include "transport/p2pmessagequeue.h"

#include "core/p2pmessage.h"

#include <algorithm>

P2PMessageQueue::P2PMessageQueue()
    : _mutex(std::make_shared<TSMutex>("MessageQueueMutex")), _counter("P2PMessageQueue")
{
}

P2PMessageQueue::~P2PMessageQueue()
{
    DropAll();
}

void P2PMessageQueue::Push(const std::shared_ptr<P2PMessage>& message, apr_time_t time)
{
    {
        TSMutex::ScopedLock lock(_mutex);
        _entries.emplace_back(message, time);
        std::push_heap(_entries.begin(), _entries.end());
        if (!_notifyUnlocked) {
            _NotifyQueued();
            return;
        }
    }
    _NotifyQueued();
}

void P2PMessageQueue::_NotifyQueued()
{
    for (auto it = Walk(); !it.IsDone(); it.Next()) {
        std::shared_ptr<MessageQueueCallbackInterface> observer;
        if (it.Get(observer))
            observer->OnMessageQueued();
    }
}

apr_time_t P2PMessageQueue::Pop(std::shared_ptr<P2PMessage>& message)
{
    TSMutex::ScopedLock lock(_mutex);
    return _Pop(message);
}

apr_time_t P2PMessageQueue::Pop(std::shared_ptr<P2PMessage>& message, bool& more)
{
    TSMutex::ScopedLock lock(_mutex);
    // Time may pass between the two looks at the clock, so entries that expire after the pop are
    // dropped before more is decided.
    const apr_time_t time = _Pop(message);
    // What Size would answer now.
    more = time != 0 && (_DropExpired(), !_entries.empty());
    return time;
}

apr_time_t P2PMessageQueue::_Pop(std::shared_ptr<P2PMessage>& message)
{
    _DropExpired();
    if (_entries.empty())
        return 0;
    // pop_heap moves the earliest entry to the back, where it can be moved out and removed: of
    // times 30, 10 and 20, 10 goes.
    std::pop_heap(_entries.begin(), _entries.end());
    const apr_time_t time = _entries.back().GetTime();
    message = _entries.back().TakeMessage();
    _entries.pop_back();
    return time;
}

bool P2PMessageQueue::Front(std::shared_ptr<P2PMessage>& message)
{
    TSMutex::ScopedLock lock(_mutex);
    if (_entries.empty())
        return false;
    message = _entries.front().GetMessage();
    return true;
}

int P2PMessageQueue::DropExpired()
{
    TSMutex::ScopedLock lock(_mutex);
    return _DropExpired();
}

size_t P2PMessageQueue::Size()
{
    TSMutex::ScopedLock lock(_mutex);
    _DropExpired();
    return _entries.size();
}

void P2PMessageQueue::DropAll()
{
    while (!_entries.empty())
        DropTop();
}

int P2PMessageQueue::_DropExpired()
{
    // An empty queue has nothing to drop: no look at the clock.
    if (_entries.empty())
        return 0;
    // Read once for the whole pass: at 200, entries for 100 go and those for 200 stay.
    const apr_time_t now = apr_time_now();
    int dropped = 0;
    // Later entries have later times: stop at the first one still due.
    while (!_entries.empty() && _entries.front().IsExpired(now)) {
        // Kept aside because DropTop moves the message out of the entry, and OnExpired still needs
        // it.
        const std::shared_ptr<P2PMessage> message = _entries.front().GetMessage();
        DropTop();
        OnExpired(message);
        ++dropped;
    }
    return dropped;
}

// The queue must not be empty.
void P2PMessageQueue::DropTop()
{
    std::pop_heap(_entries.begin(), _entries.end());
    const std::shared_ptr<P2PMessage> message = _entries.back().TakeMessage();
    _entries.pop_back();
    if (message)
        message->SetDropped(message);
}
