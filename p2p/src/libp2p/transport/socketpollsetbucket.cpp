#include "transport/socketpollsetbucket.h"

#include "base/threadpool.h"
#include "base/threadpoolhandover.h"
#include "base/ttimings.h"
#include "core/tdeadlockdetectormanager.h"
#include "log/p2plog.h"
#include "log/tassert.h"

#include <algorithm>
#include <vector>

namespace {
const int kPollsetSize = 500;

// The bucket whose task tells, on this thread, the owners of what it found.
thread_local SocketPollsetBucket* t_reporting = nullptr;
}

std::shared_ptr<SocketPollsetBucket> SocketPollsetBucket::Create(const std::shared_ptr<ThreadPool>& threadPool,
                                                                 int capacity)
{
    auto bucket = std::make_shared<SocketPollsetBucket>(threadPool, capacity);
    bucket->_self = bucket;
    return bucket;
}

SocketPollsetBucket::SocketPollsetBucket(const std::shared_ptr<ThreadPool>& threadPool, int capacity)
    : _counter("SocketPollsetBucket"),
      _logger(getLogger("Zorbel.P2P.NetworkLayer.SocketPollsetBucket")),
      _threadPool(threadPool),
      _memoryPool(std::make_shared<MemoryPool>()),
      _mutex(std::make_shared<TSMutex>("SocketPollsetBucketMutex", _memoryPool)),
      _deadlockUnit(TDeadlockDetectorManager::GetInstance()->Register(_mutex, "SocketPollsetBucket _mutex")),
      _capacity(capacity)
{
    apr_status_t status =
        apr_pollset_create(&_aprPollset, kPollsetSize, _memoryPool->get(), APR_POLLSET_WAKEABLE);
    TASSERT(_logger, status==APR_SUCCESS);
    LOG4CXX_INFO(_logger, "Created SocketPollset");
}

void SocketPollsetBucket::AddSocketRequest(const std::shared_ptr<APRSocket>& socket, int16_t events)
{
    _addRequests.PushBack(std::make_shared<DelayedRequest>(DelayedRequest{socket, events}));
    _changesQueued = true;
    LOG4CXX_DEBUG(_logger, "Added new add socket request to pollset");
    TSMutex::ScopedTryLock lock(_mutex);
    if (lock.isLocked() && !_running && !_stopped) {
        LOG4CXX_INFO(_logger, "Starting new SocketPollsetBucket");
        _running = true;
        _ProcessAddRequests();
        _Start();
        return;
    }
    _Wake();
}

void SocketPollsetBucket::RemoveSocketRequest(const std::shared_ptr<APRSocket>& socket, int16_t events)
{
    _removeRequests.PushBack(std::make_shared<DelayedRequest>(DelayedRequest{socket, events}));
    _changesQueued = true;
    LOG4CXX_DEBUG(_logger, "Added new delete socket request to pollset");
    _Wake();
}

void SocketPollsetBucket::ResumeSocketRequest(const std::shared_ptr<APRSocket>& socket, int16_t events)
{
    _resumeRequests.PushBack(std::make_shared<DelayedRequest>(DelayedRequest{socket, events}));
    _resumesQueued = true;
    _Wake();
}

bool SocketPollsetBucket::ResumeWhileReporting(APRSocket* socket, int16_t events)
{
    // Only the task changes the reported list: its own thread reads it as is.
    SocketPollsetBucket* bucket = t_reporting;
    const Key key{socket, events};
    if (!bucket || !bucket->_IsReported(key))
        return false;
    bucket->_resumedHere.push_back(key);
    return true;
}

void SocketPollsetBucket::NoteMessageRead()
{
    if (SocketPollsetBucket* bucket = t_reporting)
        ++bucket->_messagesReadHere;
}

void SocketPollsetBucket::NotePeerMessage()
{
    if (SocketPollsetBucket* bucket = t_reporting)
        bucket->_pollOn = true;
}

// A peer's next message is likely close behind its last (the answer to the
// request just routed, the next of a burst): for a short while the poll looks
// without sleeping, so that it is taken without the wake-up of a sleeping
// thread, which costs more than the message's whole handling. Only an
// authenticated peer's message does so: nobody else can keep a thread busy.
apr_status_t SocketPollsetBucket::_Poll(apr_int32_t& num, const apr_pollfd_t*& descriptors)
{
    if (_pollOn) {
        _pollOn = false;
        LOG4CXX_TRACE(_logger, "Polling on after a peer's message");
        const apr_time_t until = apr_time_now() + TTimings::get(TTimings::P2PPollsetPollOnPeriod);
        do {
            const apr_status_t status = apr_pollset_poll(_aprPollset, 0, &num, &descriptors);
            // A report, a wake-up for a change (the pass after it sleeps) or
            // an error ends the look.
            if (!APR_STATUS_IS_TIMEUP(status) && !(status == APR_SUCCESS && num == 0))
                return status;
        } while (apr_time_now() < until);
    }
    return apr_pollset_poll(_aprPollset, TTimings::get(TTimings::P2PPollsetPollTimeout), &num, &descriptors);
}

bool SocketPollsetBucket::_IsReported(const Key& key) const
{
    return std::find(_reported.begin(), _reported.end(), key) != _reported.end();
}

bool SocketPollsetBucket::_ForgetReported(const Key& key)
{
    const auto found = std::find(_reported.begin(), _reported.end(), key);
    if (found == _reported.end())
        return false;
    *found = _reported.back();
    _reported.pop_back();
    return true;
}

void SocketPollsetBucket::Stop()
{
    {
        TSMutex::ScopedLock lock(_mutex);
        _stopped = true;
        _running = false;
    }
    // Not through _Wake: a wake-up marked pending may have been taken by the
    // poll before the flag was set.
    apr_pollset_wakeup(_aprPollset);
}

int SocketPollsetBucket::GetUsage()
{
    // Under the mutex: a request moves from the queue to the set under it.
    TSMutex::ScopedLock lock(_mutex);
    return _socketCount + static_cast<int>(_addRequests.Size()) + 1;
}

void SocketPollsetBucket::_Start()
{
    _threadPool->AddTask(ThreadPoolTask(191, _self.lock(), nullptr));
}

void SocketPollsetBucket::_Wake()
{
    // The task may be in its poll; a wake-up it is not in ends its next poll
    // at once. At most one is pending, so the wake-up pipe never fills.
    if (!_wakePending.exchange(true))
        apr_pollset_wakeup(_aprPollset);
}

bool SocketPollsetBucket::_Watch(APRSocket* socket, int16_t events, bool watch)
{
    apr_pollfd_t descriptor{};
    descriptor.p = _memoryPool->get();
    descriptor.desc_type = APR_POLL_SOCKET;
    descriptor.reqevents = events;
    descriptor.desc.s = socket->GetSocket();
    descriptor.client_data = socket;
    return (watch ? apr_pollset_add(_aprPollset, &descriptor) : apr_pollset_remove(_aprPollset, &descriptor)) ==
           APR_SUCCESS;
}

void SocketPollsetBucket::_ProcessAddRequests()
{
    TSMutex::ScopedLock lock(_mutex);
    RequestPtr request;
    while (_addRequests.TryPopFront(request)) {
        if (_socketCount >= _capacity) {
            P2PLog(_logger, 5, "Pollset can't take more than %i sockets, aborting add socket request", _capacity);
            continue;
        }
        if (!_sockets.insert({request->socket, request->events}).second) {
            LOG4CXX_ERROR(_logger, "Trying to add a socket that already exists in pollset");
            continue;
        }
        _socketCount = static_cast<int>(_sockets.size());
        _Watch(request->socket.get(), request->events, true);
        LOG4CXX_DEBUG(_logger, "Added new socket to pollset");
    }
}

void SocketPollsetBucket::_ProcessRemoveRequests(const std::vector<RequestPtr>& requests)
{
    TSMutex::ScopedLock lock(_mutex);
    for (const RequestPtr& request : requests) {
        auto found = _sockets.find({request->socket, request->events});
        if (found == _sockets.end()) {
            LOG4CXX_DEBUG(_logger, "Tried to remove a socket which is has never been added to pollset");
            continue;
        }
        // A reported socket is out of the poll already.
        if (!_ForgetReported({request->socket.get(), request->events}))
            _Watch(request->socket.get(), request->events, false);
        _sockets.erase(found);
        _socketCount = static_cast<int>(_sockets.size());
        LOG4CXX_DEBUG(_logger, "Removed socket from pollset");
    }
}

void SocketPollsetBucket::_ProcessResumeRequests(Keys* stillWatched)
{
    TSMutex::ScopedLock lock(_mutex);
    RequestPtr request;
    while (_resumeRequests.TryPopFront(request))
        _Resume({request->socket.get(), request->events}, stillWatched);
}

void SocketPollsetBucket::_Resume(const Key& key, Keys* stillWatched)
{
    if (!_ForgetReported(key))
        return;
    const auto watched = stillWatched ? std::find(stillWatched->begin(), stillWatched->end(), key)
                                      : Keys::iterator();
    if (stillWatched && watched != stillWatched->end()) {
        *watched = stillWatched->back();
        stillWatched->pop_back();
        return;
    }
    _Watch(key.first, key.second, true);
}

void SocketPollsetBucket::ThreadPoolCallback()
{
    // Cleared before the queued changes are taken: a change queued after
    // that look must wake the coming poll, or it would wait out the poll.
    _wakePending = false;
    if (!_TakeQueuedChanges())
        return;

    // What the owners post while they hear of their sockets (routing what
    // was read, above all) is kept back and run by this worker right after,
    // before it polls again: no wake-up, no other worker's cold caches.
    ThreadPoolHandover handover(*_threadPool);
    apr_int32_t num = 0;
    const apr_pollfd_t* descriptors = nullptr;
    const apr_status_t status = _Poll(num, descriptors);
    const bool running = status == APR_SUCCESS ? _Report(num, descriptors) : _AfterFailedPoll(status, num);

    // The next poll follows on this worker (the pool's other workers take
    // it only should the kept tasks run long), unless this one read several
    // messages: more are likely on their way, and another worker idle now
    // reads them beside their routing. Passed outside the mutex: the worker
    // that takes the poll takes the mutex first thing.
    if (running)
        handover.Pass(ThreadPoolTask(191, _self.lock(), nullptr), _messagesReadHere > 1);
    handover.RunKept();
}

bool SocketPollsetBucket::_TakeQueuedChanges()
{
    TSMutex::ScopedLock lock(_mutex);
    if (_stopped)
        return false;
    if (!_running) {
        LOG4CXX_ERROR(_logger, "SocketPollsetBucket thread called when bucket is not running");
        return false;
    }
    if (_changesQueued.exchange(false)) {
        // The removes are taken before the adds: a socket's add is queued
        // before its remove, so the add of every remove taken is taken too,
        // and applied first. The other way round an add and a remove queued
        // between the two takings left the remove nothing to remove, and the
        // add then watched a closed socket, its file open, for good.
        std::vector<RequestPtr> removes;
        for (RequestPtr request; _removeRequests.TryPopFront(request);)
            removes.push_back(std::move(request));
        _ProcessAddRequests();
        _ProcessRemoveRequests(removes);
    }
    if (_resumesQueued.exchange(false))
        _ProcessResumeRequests();
    return true;
}

bool SocketPollsetBucket::_AfterFailedPoll(apr_status_t status, apr_int32_t num)
{
    if (num > 0 && !APR_STATUS_IS_EINTR(status))
        P2PLog(_logger, 3, "Pollset returned error %i with %i sockets", status, num);
    TSMutex::ScopedLock lock(_mutex);
    return _running;
}

bool SocketPollsetBucket::_Report(apr_int32_t num, const apr_pollfd_t* descriptors)
{
    TASSERT(_logger, num >= 0);
    _reports.clear();
    _stillWatched.clear();
    _resumedHere.clear();
    _messagesReadHere = 0;
    _MarkReported(num, descriptors);
    // Changes asked for while the owners hear of their sockets (above
    // all the resumes of sockets read right here, which this thread
    // takes itself) are taken before the next poll anyway: they need no
    // wake-up.
    _wakePending = true;
    _TellOwners();
    return _SettleReports();
}

void SocketPollsetBucket::_MarkReported(apr_int32_t num, const apr_pollfd_t* descriptors)
{
    // Reported sockets count as left out of the poll before anyone hears
    // of them, so an owner's resume can never come first. Registrations
    // change only on this thread, so every socket reported stays held
    // meanwhile.
    TSMutex::ScopedLock lock(_mutex);
    for (apr_int32_t i = 0; i < num; ++i) {
        auto* socket = static_cast<APRSocket*>(descriptors[i].client_data);
        TASSERT(_logger, socket!=NULL);
        const apr_int16_t events = descriptors[i].rtnevents;
        // A closed or failed socket is read too, or it would be reported on
        // every poll; its owner learns of it by reading.
        if (events & (APR_POLLIN | APR_POLLHUP | APR_POLLERR)) {
            const Key key{socket, descriptors[i].reqevents};
            if (!_IsReported(key))
                _reported.push_back(key);
            _stillWatched.push_back(key);
            _reports.push_back({socket, true});
        } else if (events & APR_POLLOUT) {
            _reports.push_back({socket, false});
        }
    }
}

void SocketPollsetBucket::_TellOwners()
{
    struct Reporting
    {
        explicit Reporting(SocketPollsetBucket* bucket) { t_reporting = bucket; }
        ~Reporting() { t_reporting = nullptr; }
    } reporting(this);
    for (const auto& report : _reports) {
        if (report.second)
            report.first->OnCanRead();
        else
            report.first->OnCanWrite();
    }
}

bool SocketPollsetBucket::_SettleReports()
{
    // Nobody polls while the owners hear of their sockets, so a socket
    // leaves the poll only now: one already read and resumed stays in it
    // without being taken out and put back.
    TSMutex::ScopedLock lock(_mutex);
    for (const Key& key : _resumedHere)
        _Resume(key, &_stillWatched);
    if (_resumesQueued.exchange(false))
        _ProcessResumeRequests(&_stillWatched);
    for (const Key& socket : _stillWatched)
        _Watch(socket.first, socket.second, false);
    return _running;
}
