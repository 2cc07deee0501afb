#pragma once
#include <cstdint>

// A receipt id: the "R" of a tracked message; 0 means none.
using UniqueMessageId = int32_t;

// A sender told what became of a message it sent with a receipt id.
class MessageTrackerCallbackInterface
{
public:
    virtual ~MessageTrackerCallbackInterface() = default;
    // Its receipt arrived.
    virtual void OnMessageDelivered(UniqueMessageId id) = 0;
    // Its deadline passed without one.
    virtual void OnMessageDropped(UniqueMessageId id) = 0;
};
