#include "transport/p2pmessagequeue.h"

#include "core/p2pmessage.h"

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
        _entries.push(P2PMessageEnvelope(message, time));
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
    _DropExpired();
    if (_entries.empty())
        return 0;
    const P2PMessageEnvelope top = _entries.top();
    _entries.pop();
    message = top.GetMessage();
    return top.GetTime();
}

bool P2PMessageQueue::Front(std::shared_ptr<P2PMessage>& message)
{
    TSMutex::ScopedLock lock(_mutex);
    if (_entries.empty())
        return false;
    message = _entries.top().GetMessage();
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
    const apr_time_t now = apr_time_now();
    int dropped = 0;
    // Later entries have later times: stop at the first one still due.
    while (!_entries.empty() && _entries.top().IsExpired(now)) {
        const std::shared_ptr<P2PMessage> message = _entries.top().GetMessage();
        DropTop();
        OnExpired(message);
        ++dropped;
    }
    return dropped;
}

void P2PMessageQueue::DropTop()
{
    const std::shared_ptr<P2PMessage>& message = _entries.top().GetMessage();
    if (message)
        message->SetDropped(message);
    _entries.pop();
}
