#pragma once
#include "log/tassert.h"

// An observer of a message queue. A queue's subject never sends a
// notification its observers do not expect, so the default is a broken
// invariant.
class MessageQueueCallbackInterface
{
public:
    virtual ~MessageQueueCallbackInterface() = default;
    // A message was pushed; called under the queue's mutex, so it returns at
    // once (hand work to a thread pool).
    virtual void OnMessageQueued() { TASSERT_DEFAULT(0==1); }
};
