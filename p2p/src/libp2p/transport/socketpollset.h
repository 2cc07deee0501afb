#pragma once
#include "base/tmemorycounter.h"
#include "core/tdeadlockdetectorunit.h"
#include "log/tloggerptr.h"
#include "log/tsmutex.h"
#include "transport/socketpollsetbucket.h"

#include <list>
#include <map>
#include <memory>

class ThreadPool;

// Watches any number of sockets for readiness, spread over buckets of at
// most 499; a registration stays in the bucket that first took it. Every
// call is safe from any thread and never waits for a poll.
class SocketPollset
{
public:
    static std::shared_ptr<SocketPollset> Create(const std::shared_ptr<ThreadPool>& threadPool);
    explicit SocketPollset(const std::shared_ptr<ThreadPool>& threadPool);
    SocketPollset(const SocketPollset&) = delete;
    SocketPollset& operator=(const SocketPollset&) = delete;

    // events: APR poll events; the library watches APR_POLLIN only.
    void AddSocket(const std::shared_ptr<APRSocket>& socket, int16_t events);
    void RemoveSocket(const std::shared_ptr<APRSocket>& socket, int16_t events);
    // A reported socket is not reported again until its owner, having read,
    // calls this; unread data then reports it once more.
    void ResumeSocket(const std::shared_ptr<APRSocket>& socket, int16_t events);
    // Ends the watch for good: every bucket's task ends at once, a poll in
    // progress woken rather than waited for, and no bucket is made or started
    // afterwards (a later AddSocket is dropped).
    void Stop();

private:
    using Registration = SocketPollsetBucket::Registration;

    // Under _mutex.
    std::shared_ptr<SocketPollsetBucket> _GetBucketWithCapacity();
    // Null when not registered, or (logged) when its bucket is gone.
    std::shared_ptr<SocketPollsetBucket> _FindBucket(const Registration& registration);

    TMemoryCounter _counter;
    // Guarded by _mutex:
    std::list<std::shared_ptr<SocketPollsetBucket>> _buckets;
    std::map<Registration, std::weak_ptr<SocketPollsetBucket>> _socketBuckets;
    bool _stopped = false;
    std::shared_ptr<ThreadPool> _threadPool;
    std::shared_ptr<TSMutex> _mutex;
    std::shared_ptr<TDeadlockDetectorUnit> _deadlockUnit;
    std::weak_ptr<SocketPollset> _self;
    TLoggerPtr _logger;
};
