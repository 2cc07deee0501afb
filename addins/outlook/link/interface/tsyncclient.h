#pragma once
#include "link/base/tsignal.h"
#include "link/command/tcommandmsgbase.h"

#include <cstdint>
#include <memory>
#include <mutex>

namespace wexmar {

class TXMLInterface;

// Synchronous calls over an interface's client thread: one caller at a time
// waits for its answer, the others queue on the lock.
class TSyncClient
{
public:
    TSyncClient(TXMLInterface& owner, int64_t defaultTimeout);

    // The answer, or null when none came within the time-out (0: the
    // default), the request could not be sent, or the interface stopped.
    std::shared_ptr<TXMLDoc> call(std::unique_ptr<TCommandMsgBase> request, int64_t timeout = 0);
    // Marks the request "Async" and sends it without waiting.
    void sendAsync(std::unique_ptr<TCommandMsgBase> request, int64_t timeout = 0);

private:
    struct Slot;
    class SynchronousTransaction;
    class AsyncTransaction;

    TXMLInterface& _owner;
    const int64_t _defaultTimeout;
    std::mutex _callLock;
};

}
