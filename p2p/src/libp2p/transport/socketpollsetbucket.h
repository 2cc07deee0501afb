#pragma once
#include "base/memorypool.h"
#include "base/threadpoolcallbackinterface.h"
#include "base/tmemorycounter.h"
#include "core/tdeadlockdetectorunit.h"
#include "core/tslist.h"
#include "log/tloggerptr.h"
#include "log/tsmutex.h"
#include "transport/aprsocket.h"

#include <apr_poll.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <set>
#include <utility>
#include <vector>

class ThreadPool;

// Watches up to its capacity of sockets for reading with one APR pollset,
// in a task that re-posts itself on a thread pool. Registration changes are
// queued by any thread, wake the poll, and are applied by the task before
// it polls again. Readiness is level-triggered, but a socket once reported
// is left out of the poll until its owner has read and asks to resume it, so
// unread data does not make the task spin and no pause holds up the others.
class SocketPollsetBucket : public ThreadPoolCallbackInterface
{
public:
    using Registration = std::pair<std::shared_ptr<APRSocket>, int16_t>;

    // One pending registration change.
    struct DelayedRequest
    {
        std::shared_ptr<APRSocket> socket;
        int16_t events;
    };
    using RequestPtr = std::shared_ptr<DelayedRequest>;

    static std::shared_ptr<SocketPollsetBucket> Create(const std::shared_ptr<ThreadPool>& threadPool, int capacity);
    SocketPollsetBucket(const std::shared_ptr<ThreadPool>& threadPool, int capacity);
    SocketPollsetBucket(const SocketPollsetBucket&) = delete;
    SocketPollsetBucket& operator=(const SocketPollsetBucket&) = delete;

    // The first add starts the bucket's task.
    void AddSocketRequest(const std::shared_ptr<APRSocket>& socket, int16_t events);
    void RemoveSocketRequest(const std::shared_ptr<APRSocket>& socket, int16_t events);
    // The owner has read what was reported; report the socket again when readable.
    void ResumeSocketRequest(const std::shared_ptr<APRSocket>& socket, int16_t events);
    // The same asked by the owner that hears of its report on the bucket's
    // task, while the task tells the owners of what it found: taken by the
    // task once the owners have heard, without a request or a lock. False,
    // nothing done, anywhere else.
    static bool ResumeWhileReporting(APRSocket* socket, int16_t events);
    // An owner that hears of its report on the bucket's task read a message
    // there: several in one pass make the task go on polling beside their
    // routing. Nothing anywhere else.
    static void NoteMessageRead();
    // Such an owner took a message of an authenticated peer: the task's next
    // poll looks on for a short while before it sleeps. Nothing anywhere else.
    static void NotePeerMessage();

    // Ends the bucket's task for good: a poll in progress is woken, and no
    // later request starts the task again.
    void Stop();

    // Registered and pending sockets, plus one.
    int GetUsage();
    int GetCapacity() const { return _capacity; }

    // One pass: apply the queued changes, poll, report.
    void ThreadPoolCallback() override;

private:
    // Under _mutex.
    void _ProcessAddRequests();
    void _ProcessRemoveRequests(const std::vector<RequestPtr>& requests);
    using Key = std::pair<APRSocket*, int16_t>;
    using Keys = std::vector<Key>;
    // stillWatched: reported sockets not taken out of the poll yet; one
    // resumed is left in it and leaves the list.
    void _ProcessResumeRequests(Keys* stillWatched = nullptr);
    void _Resume(const Key& key, Keys* stillWatched);
    // The reported sockets, few at a time: a list kept for its room.
    bool _IsReported(const Key& key) const;
    bool _ForgetReported(const Key& key);
    bool _Watch(APRSocket* socket, int16_t events, bool watch);
    // The steps of one pass. The queued changes applied; false when the
    // task is to end.
    bool _TakeQueuedChanges();
    // The poll of one pass; after a peer's message the short look first.
    apr_status_t _Poll(apr_int32_t& num, const apr_pollfd_t*& descriptors);
    // A failed poll is logged when sockets came with it; whether still running.
    bool _AfterFailedPoll(apr_status_t status, apr_int32_t num);
    // What a poll found goes to the owners; whether still running.
    bool _Report(apr_int32_t num, const apr_pollfd_t* descriptors);
    // Under _mutex taken here: the sockets found leave the poll's count.
    void _MarkReported(apr_int32_t num, const apr_pollfd_t* descriptors);
    // Outside _mutex: each owner hears of its socket.
    void _TellOwners();
    // Under _mutex taken here: the resumed sockets stay in the poll, the
    // others leave it; whether still running.
    bool _SettleReports();
    void _Start();
    void _Wake();

    TMemoryCounter _counter;
    TLoggerPtr _logger;
    apr_pollset_t* _aprPollset = nullptr;  // changed and polled only by the task
    std::shared_ptr<ThreadPool> _threadPool;
    std::shared_ptr<MemoryPool> _memoryPool;
    std::shared_ptr<TSMutex> _mutex;
    std::shared_ptr<TDeadlockDetectorUnit> _deadlockUnit;
    // Guarded by _mutex:
    std::set<Registration> _sockets;
    Keys _reported;  // left out of the poll; changed by the task only
    int _socketCount = 0;
    std::weak_ptr<SocketPollsetBucket> _self;
    const int _capacity;
    TSList<RequestPtr> _addRequests;
    TSList<RequestPtr> _removeRequests;
    TSList<RequestPtr> _resumeRequests;
    // Set after a request is queued: the task looks at the queues only then.
    std::atomic<bool> _changesQueued{false};
    std::atomic<bool> _resumesQueued{false};
    bool _running = false;  // guarded by _mutex
    bool _stopped = false;  // guarded by _mutex; set once, by Stop
    std::atomic<bool> _wakePending{false};
    // The task's own, kept for their room: what one poll found, and the
    // sockets resumed while their owners heard of it.
    std::vector<std::pair<APRSocket*, bool>> _reports;
    Keys _stillWatched;
    Keys _resumedHere;
    int _messagesReadHere = 0;
    // Set by an owner during a pass, taken by the next pass: it looks on
    // before it sleeps.
    bool _pollOn = false;
};
