#pragma once
#include "base/threadpoolcallbackinterface.h"
#include "base/tmemorycounter.h"
#include "core/tdeadlockdetectorunit.h"
#include "log/tloggerptr.h"
#include "log/tsmutex.h"

#include <apr_time.h>

#include <list>
#include <memory>

class NetworkConnection;
class ThreadPool;

// Watches every connection weakly and drops the ones idle past the limit,
// in a sweep every period; connecting and kept-alive ones are never dropped.
// The list holds about twice the live connections at most.
// Each sweep posts the next before it works, so one hanging sweep does not
// stop the schedule.
class P2PNetworkConnectionListMonitor : public ThreadPoolCallbackInterface
{
public:
    static std::shared_ptr<P2PNetworkConnectionListMonitor> Create(const std::shared_ptr<ThreadPool>& threadPool);
    P2PNetworkConnectionListMonitor(const P2PNetworkConnectionListMonitor&) = delete;
    P2PNetworkConnectionListMonitor& operator=(const P2PNetworkConnectionListMonitor&) = delete;

    void ThreadPoolCallback() override;
    virtual void Start();
    virtual void Stop();

    void AddNetworkConnection(const std::shared_ptr<NetworkConnection>& connection);
    // Drops every live connection; the entries stay.
    void DropAllConnections();
    // The entries, live or not, for tests.
    size_t GetEntryCount();

private:
    explicit P2PNetworkConnectionListMonitor(const std::shared_ptr<ThreadPool>& threadPool);
    void _PostNext(apr_time_t now);

    TMemoryCounter _counter;
    TLoggerPtr _logger;
    std::shared_ptr<ThreadPool> _threadPool;
    std::shared_ptr<TSMutex> _mutex;
    std::shared_ptr<TDeadlockDetectorUnit> _deadlockUnit;
    // Entries of those gone leave at the sweep, and whenever the list has
    // grown to _pruneAt.
    static constexpr size_t kFirstPrune = 64;
    std::list<std::weak_ptr<NetworkConnection>> _connections;  // under _mutex
    size_t _pruneAt = kFirstPrune;                             // under _mutex
    bool _running = false;                                     // under _mutex
    std::atomic<int> _runningSweeps{0};
    std::weak_ptr<P2PNetworkConnectionListMonitor> _self;
};
