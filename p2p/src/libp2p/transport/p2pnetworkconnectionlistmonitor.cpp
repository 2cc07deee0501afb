/*
 * Sweeps a list of weakly held connections on the thread pool and drops those idle too long.
 * Create must build the object, because _PostNext needs _self to hand the pool a task. Start posts
 * the first sweep, and ThreadPoolCallback posts its own successor for as long as _running holds.
 * The list, the prune limit and the running flag share _mutex, which a sweep releases while it
 * drops connections.
 */
#include "transport/p2pnetworkconnectionlistmonitor.h"

#include "base/threadpool.h"
#include "base/ttimings.h"
#include "core/tdeadlockdetectormanager.h"
#include "log/p2plog.h"
#include "transport/networkconnection.h"

#include <algorithm>
#include <vector>

std::shared_ptr<P2PNetworkConnectionListMonitor> P2PNetworkConnectionListMonitor::Create(
    const std::shared_ptr<ThreadPool>& threadPool)
{
    std::shared_ptr<P2PNetworkConnectionListMonitor> made(new P2PNetworkConnectionListMonitor(threadPool));
    // Weak, so the monitor does not keep itself alive; _PostNext turns it into the strong pointer
    // that a queued task carries.
    made->_self = made;
    return made;
}

P2PNetworkConnectionListMonitor::P2PNetworkConnectionListMonitor(const std::shared_ptr<ThreadPool>& threadPool)
    : _counter("P2PNetworkConnectionListMonitor"),
      _logger(getLogger("Zorbel.P2P.NetworkLayer.P2PNetworkConnectionsMonitor")),
      _threadPool(threadPool),
      _mutex(std::make_shared<TSMutex>("NetworkConnectionMonitorMutex")),
      _deadlockUnit(TDeadlockDetectorManager::GetInstance()->Register(_mutex, "Network Connection List Monitor _mutex"))
{
}

// The caller holds _mutex, so no sweep is posted between Stop clearing _running and removing the
// tasks.
void P2PNetworkConnectionListMonitor::_PostNext(apr_time_t now)
{
    _threadPool->AddTask(
        ThreadPoolTask(127, now + TTimings::get(TTimings::P2PConnectionSweepPeriod), _self.lock(), nullptr));
}

void P2PNetworkConnectionListMonitor::Start()
{
    TSMutex::ScopedLock lock(_mutex);
    _running = true;
    LOG4CXX_INFO(_logger, "Starting");
    _PostNext(apr_time_now());
}

void P2PNetworkConnectionListMonitor::Stop()
{
    TSMutex::ScopedLock lock(_mutex);
    _running = false;
    LOG4CXX_INFO(_logger, "Stopping");
    // A sweep already waiting for _mutex finds _running false once it gets in, and returns without
    // posting another.
    _threadPool->RemoveTasks(this);
}

void P2PNetworkConnectionListMonitor::AddNetworkConnection(const std::shared_ptr<NetworkConnection>& connection)
{
    TSMutex::ScopedLock lock(_mutex);
    LOG4CXX_TRACE(_logger, "AddNetworkConnection, past mutex");
    // Those gone since leave now and then, not only at the sweep: a stranger
    // opens thousands of connections a second, each of which would leave its
    // entry for the whole period.
    if (_connections.size() >= _pruneAt) {
        _connections.remove_if([](const std::weak_ptr<NetworkConnection>& entry) { return entry.expired(); });
        // Doubling keeps the scans rare as the list grows: if all 64 entries are live the next
        // scan comes at 128, while 10 survivors leave the limit at 64.
        _pruneAt = std::max(kFirstPrune, 2 * _connections.size());
    }
    _connections.push_back(connection);
    LOG4CXX_DEBUG(_logger, "Added new network connection to network connection list monitor");
}

void P2PNetworkConnectionListMonitor::DropAllConnections()
{
    TSMutex::ScopedLock lock(_mutex);
    LOG4CXX_TRACE(_logger, "DropAllConnections called, past mutex");
    // DropConnection runs with _mutex held here, unlike in the sweep, so adding a connection waits
    // until the loop is done.
    for (const std::weak_ptr<NetworkConnection>& entry : _connections)
        if (std::shared_ptr<NetworkConnection> connection = entry.lock())
            connection->DropConnection();
}

size_t P2PNetworkConnectionListMonitor::GetEntryCount()
{
    TSMutex::ScopedLock lock(_mutex);
    return _connections.size();
}

void P2PNetworkConnectionListMonitor::ThreadPoolCallback()
{
    // Declared ahead of the locks so that it is destroyed after they are released. If this sweep
    // ends up as a connection's last owner, the destructor runs outside _mutex.
    std::vector<std::shared_ptr<NetworkConnection>> live;
    const apr_time_t start = apr_time_now();
    {
        TSMutex::ScopedLock lock(_mutex);
        if (!_running)
            return;
        LOG4CXX_TRACE(_logger, "Starting regular monitoring thread");
        // Posted ahead of the check below, so a run that gives up there still leaves a successor
        // to try again.
        _PostNext(start);
        if (_runningSweeps > 0) {
            LOG4CXX_FATAL(_logger, "Started executing new monitor thread while another is already running, currently "
                                   "running "
                                       << _runningSweeps.load() << "threads, this might indicate a deadlock in TCPSocket");
            LOG4CXX_FATAL(_logger, "Stopping regular monitoring thread in hope that the thread that is already running "
                                   "will terminate sometime, if that does not happen no connections will be terminated "
                                   "and application will eventually run out of sockets");
            return;
        }
        // Raised under the same lock as the check, so two sweeps cannot both pass and the count
        // stays 0 or 1. Each path from here must reach the decrement at the end, or later sweeps
        // would all give up.
        ++_runningSweeps;
        LOG4CXX_TRACE(_logger, "ThreadPoolCallback, past mutex");
        for (auto it = _connections.begin(); it != _connections.end();) {
            if (std::shared_ptr<NetworkConnection> connection = it->lock()) {
                live.push_back(connection);
                ++it;
            } else {
                LOG4CXX_DEBUG(_logger, "Removing connection from the weak_ptr list of connections");
                it = _connections.erase(it);
            }
        }
    }
    // Measured from the start of the sweep, so one cut-off serves every connection: with a start
    // of 1000 and a limit of 300 it is 700.
    const apr_time_t threshold = start - TTimings::get(TTimings::P2PConnectionIdleLimit);
    // Works on the strong copies without _mutex, so a slow drop does not hold up
    // AddNetworkConnection or Stop.
    for (const std::shared_ptr<NetworkConnection>& connection : live)
        if (connection->DropIfExpired(threshold)) {
            P2PLog(_logger, 1, "Dropped inactive connection to %s", connection->ToString().c_str());
            LOG4CXX_TRACE(_logger, "Dropped inactive connection, last used " << connection->GetLastUsed());
        }
    TSMutex::ScopedLock lock(_mutex);
    --_runningSweeps;
    // Whole seconds by integer division: a sweep of 1.9 seconds is logged as 1.
    LOG4CXX_TRACE(_logger, "Exiting regular monitoring thread, took " << (apr_time_now() - start) / APR_USEC_PER_SEC
                                                                        << " seconds to execute");
}
