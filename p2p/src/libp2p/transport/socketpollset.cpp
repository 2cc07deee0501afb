/*
 * Spreads watched sockets over buckets of limited size and remembers which bucket has which
 * registration. A registration is a socket together with its events, so removing or resuming needs
 * the same events that were added. _mutex guards the bucket list, the map and the stopped flag.
 * After Stop no socket is accepted, though RemoveSocket still works.
 */
#include "transport/socketpollset.h"

#include "core/tdeadlockdetectormanager.h"

namespace {
const int kBucketCapacity = 500;
}

std::shared_ptr<SocketPollset> SocketPollset::Create(const std::shared_ptr<ThreadPool>& threadPool)
{
    auto pollset = std::make_shared<SocketPollset>(threadPool);
    // The object's pointer to itself can only be set once a shared pointer owns it, hence here and
    // not in the constructor.
    pollset->_self = pollset;
    return pollset;
}

SocketPollset::SocketPollset(const std::shared_ptr<ThreadPool>& threadPool)
    : _counter("SocketPollset"),
      _threadPool(threadPool),
      _mutex(std::make_shared<TSMutex>("SocketPollsetMutex")),
      _deadlockUnit(TDeadlockDetectorManager::GetInstance()->Register(_mutex, "SocketPollset _mutex")),
      _logger(getLogger("Zorbel.P2P.NetworkLayer.SocketPollset"))
{
}

void SocketPollset::AddSocket(const std::shared_ptr<APRSocket>& socket, int16_t events)
{
    if (!socket) {
        LOG4CXX_ERROR(_logger, "AddSocket called with empty APRSocket, this indicates a bug");
        return;
    }
    // Held from the stopped check to the request, so Stop cannot come between choosing a bucket
    // and giving it the socket.
    TSMutex::ScopedLock lock(_mutex);
    if (_stopped) {
        LOG4CXX_DEBUG(_logger, "AddSocket after the pollset stopped: not watched");
        return;
    }
    LOG4CXX_TRACE(_logger, "AddSocket");
    std::shared_ptr<SocketPollsetBucket> bucket = _GetBucketWithCapacity();
    _socketBuckets.insert({{socket, events}, bucket});
    bucket->AddSocketRequest(socket, events);
}

void SocketPollset::RemoveSocket(const std::shared_ptr<APRSocket>& socket, int16_t events)
{
    LOG4CXX_TRACE(_logger, "RemoveSocket before lock");
    if (!socket) {
        LOG4CXX_ERROR(_logger, "RemoveSocket called with empty APRSocket, this indicates a bug");
        return;
    }
    TSMutex::ScopedLock lock(_mutex);
    // An unknown registration, such as one removed before, is only a debug matter; checking first
    // keeps it apart from the error _FindBucket logs for a lost bucket.
    if (_socketBuckets.count({socket, events}) == 0) {
        LOG4CXX_DEBUG(_logger, "Asked to remove a socket but can't find which SocketPollsetBucket it belongs to");
        return;
    }
    if (std::shared_ptr<SocketPollsetBucket> bucket = _FindBucket({socket, events})) {
        bucket->RemoveSocketRequest(socket, events);
        _socketBuckets.erase({socket, events});
    }
}

void SocketPollset::ResumeSocket(const std::shared_ptr<APRSocket>& socket, int16_t events)
{
    if (!socket)
        return;
    // Read where its report was heard: the bucket's task takes it itself.
    if (SocketPollsetBucket::ResumeWhileReporting(socket.get(), events))
        return;
    TSMutex::ScopedLock lock(_mutex);
    if (std::shared_ptr<SocketPollsetBucket> bucket = _FindBucket({socket, events}))
        bucket->ResumeSocketRequest(socket, events);
}

void SocketPollset::Stop()
{
    TSMutex::ScopedLock lock(_mutex);
    // Set under the same lock AddSocket takes, so no bucket can be created after the loop below
    // has stopped the others.
    _stopped = true;
    for (const auto& bucket : _buckets)
        bucket->Stop();
}

std::shared_ptr<SocketPollsetBucket> SocketPollset::_FindBucket(const Registration& registration)
{
    auto found = _socketBuckets.find(registration);
    if (found == _socketBuckets.end())
        return nullptr;
    // The map holds buckets weakly; _buckets is what keeps them alive.
    std::shared_ptr<SocketPollsetBucket> bucket = found->second.lock();
    if (!bucket)
        LOG4CXX_ERROR(_logger, "weak pointer SocketPollsetBucket is not valid, unable to delete socket");
    return bucket;
}

// The caller holds _mutex. The oldest bucket with room wins, so places freed there are filled
// before a new bucket is made.
std::shared_ptr<SocketPollsetBucket> SocketPollset::_GetBucketWithCapacity()
{
    // A bucket at 499 of 500 still takes a socket; one at 500 is passed over.
    for (const auto& bucket : _buckets)
        if (bucket->GetUsage() < bucket->GetCapacity())
            return bucket;
    LOG4CXX_INFO(_logger, "No buckets with capacity for new sockets found, generating new bucket");
    _buckets.push_back(SocketPollsetBucket::Create(_threadPool, kBucketCapacity));
    return _buckets.back();
}
