#pragma once
#include "base/memorypool.h"
#include "base/tmemorycounter.h"
#include "base/tsmutex.h"
#include "core/p2ppeerid.h"
#include "core/p2puserid.h"
#include "core/tdeadlockdetectorunit.h"
#include "log/tlogger.h"

#include <memory>
#include <set>

class ThreadPool;

// What the library knows of the local peer: its id and the local users it
// serves. Its advertisement, certificate and proxy settings come with the
// peer's own connections.
class P2PMyInfo
{
public:
    static std::shared_ptr<P2PMyInfo> Create(const std::shared_ptr<ThreadPool>& threadPool,
                                             const std::shared_ptr<MemoryPool>& memoryPool);
    P2PMyInfo(const std::shared_ptr<ThreadPool>& threadPool, const std::shared_ptr<MemoryPool>& memoryPool);
    P2PMyInfo(const P2PMyInfo&) = delete;
    P2PMyInfo& operator=(const P2PMyInfo&) = delete;

    void SetPeerId(const P2PPeerId& peerId);
    P2PPeerId GetPeerId() const;
    // Set once; also a user id of this peer.
    void SetPrimaryUserId(const P2PUserId& userId);
    P2PUserId GetPrimaryUserId() const;
    // An unknown id is not added.
    void AddUserId(const P2PUserId& userId);
    // The primary user id stays (logged assertion).
    void RemoveUserId(const P2PUserId& userId);
    bool HaveUserId(const P2PUserId& userId) const;

private:
    TMemoryCounter _counter;
    TLoggerPtr _logger;
    std::shared_ptr<ThreadPool> _threadPool;
    std::shared_ptr<MemoryPool> _memoryPool;
    std::shared_ptr<TSMutex> _mutex;
    std::shared_ptr<TDeadlockDetectorUnit> _deadlockUnit;
    // Guarded by _mutex:
    P2PPeerId _peerId;
    P2PUserId _primaryUserId;
    std::set<P2PUserId> _userIds;
};
