#pragma once
#include "base/tmemorycounter.h"

#include <apr_time.h>

#include <memory>
#include <utility>

class P2PMessage;

// One entry of a message queue: a message and the time it is due by.
// Ordered so that a max-heap hands out the earliest time first.
class P2PMessageEnvelope
{
public:
    P2PMessageEnvelope(const std::shared_ptr<P2PMessage>& message, apr_time_t time)
        : _counter("P2PMessageEnvelope"), _message(message), _time(time)
    {
    }

    // Less when later.
    bool operator<(const P2PMessageEnvelope& other) const { return _time > other._time; }

    // Expired only once now is past the time: an entry due now is still handed out.
    bool IsExpired(apr_time_t now) const { return now > _time; }

    const std::shared_ptr<P2PMessage>& GetMessage() const { return _message; }
    // The message moved out, for an entry that leaves its queue.
    std::shared_ptr<P2PMessage> TakeMessage() { return std::move(_message); }
    apr_time_t GetTime() const { return _time; }

private:
    TMemoryCounter _counter;
    std::shared_ptr<P2PMessage> _message;
    apr_time_t _time;
};
