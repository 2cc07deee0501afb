#include "core/p2pmyinfo.h"

#include "core/tdeadlockdetectormanager.h"
#include "log/p2plog.h"
#include "log/tassert.h"

std::shared_ptr<P2PMyInfo> P2PMyInfo::Create(const std::shared_ptr<ThreadPool>& threadPool,
                                             const std::shared_ptr<MemoryPool>& memoryPool)
{
    return std::make_shared<P2PMyInfo>(threadPool, memoryPool);
}

P2PMyInfo::P2PMyInfo(const std::shared_ptr<ThreadPool>& threadPool, const std::shared_ptr<MemoryPool>& memoryPool)
    : _counter("P2PMyInfo"),
      _logger(getLogger("Zorbel.P2P.ServiceLayer.P2PMyInfo")),
      _threadPool(threadPool),
      _memoryPool(memoryPool),
      _mutex(std::make_shared<TSMutex>("P2PMyInfoMutex", memoryPool)),
      _deadlockUnit(TDeadlockDetectorManager::GetInstance()->Register(_mutex, "MyInfo _mutex"))
{
}

void P2PMyInfo::SetPeerId(const P2PPeerId& peerId)
{
    TSMutex::ScopedLock lock(_mutex);
    _peerId = peerId;
}

P2PPeerId P2PMyInfo::GetPeerId() const
{
    TSMutex::ScopedLock lock(_mutex);
    return _peerId;
}

void P2PMyInfo::SetPrimaryUserId(const P2PUserId& userId)
{
    {
        TSMutex::ScopedLock lock(_mutex);
        TASSERT(_logger, _primaryUserId.IsUnknownId());
        _primaryUserId = userId;
    }
    AddUserId(userId);
}

P2PUserId P2PMyInfo::GetPrimaryUserId() const
{
    TSMutex::ScopedLock lock(_mutex);
    return _primaryUserId;
}

void P2PMyInfo::AddUserId(const P2PUserId& userId)
{
    if (userId.IsUnknownId())
        return;
    TSMutex::ScopedLock lock(_mutex);
    if (!_userIds.insert(userId).second)
        P2PLog(_logger, 3, "Adding user id %s that already exists as a part of my peer ad",
               userId.ToString().c_str());
}

void P2PMyInfo::RemoveUserId(const P2PUserId& userId)
{
    TSMutex::ScopedLock lock(_mutex);
    TASSERT(_logger, !(userId==_primaryUserId));
    _userIds.erase(userId);
}

bool P2PMyInfo::HaveUserId(const P2PUserId& userId) const
{
    TSMutex::ScopedLock lock(_mutex);
    return _userIds.count(userId) > 0;
}
