#pragma once
#include "base/memorypool.h"
#include "base/threadpoolcallbackinterface.h"
#include "core/callbackstorageweak.h"
#include "core/socketcallbackinterface.h"
#include "core/tdeadlockdetectorunit.h"
#include "log/tloggerptr.h"
#include "transport/networkeventscallbackinterface.h"

#include <memory>

class ThreadPool;

// What every peer socket has: the pool its task runs on, the pool of its
// APR objects, its observers and the deadlock watch of its lock.
class Socket : public ThreadPoolCallbackInterface,
               public NetworkEventsCallbackInterface,
               public CallbackStorageWeak<SocketCallbackInterface>
{
protected:
    Socket(const std::shared_ptr<ThreadPool>& threadPool, const std::shared_ptr<MemoryPool>& memoryPool);

    TLoggerPtr _logger;
    std::shared_ptr<ThreadPool> _threadPool;
    std::shared_ptr<MemoryPool> _memoryPool;
    std::shared_ptr<TDeadlockDetectorUnit> _deadlockUnit;  // set by the derived constructor
};
