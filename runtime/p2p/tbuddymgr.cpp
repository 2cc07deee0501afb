#include "p2p/tbuddymgr.h"

#include "base/tlockguard.h"
#include "p2p/tbuddy.h"
#include "tables/tcontacttable.h"

#include <map>
#include <memory>

namespace {
TLock& mapLock()
{
    static TLock lock("buddyLockMap");
    return lock;
}

// Under mapLock. Entries are never removed: a lock handed out stays valid.
std::map<std::string, std::unique_ptr<TLock>>& lockMap()
{
    static std::map<std::string, std::unique_ptr<TLock>> locks;
    return locks;
}
}

TBuddyMgr::TBuddyMgr(const std::string& userId, TRuntimeSeams& seams, TP2P& binding)
    : _userId(userId), _seams(seams), _binding(binding), _logger(getLogger("Zorbel.RT.BDMGR"))
{
}

std::unique_ptr<TIfBuddy> TBuddyMgr::getBuddy(const std::string& contactId)
{
    LOG4CXX_DEBUG(_logger, "buddymgr getting buddy " << contactId);
    // Looked up first: a lock per id asked for would let the map grow with
    // every id any caller (the free/busy server among them) names.
    if (contactId.empty() ||
        TContactTable(_userId).selectKeyColumn(0, TContactTable::keyCondition(0, contactId).text()) != contactId)
        return nullptr;
    auto buddy = std::make_unique<TBuddy>(*this, contactId);
    if (!buddy->isFound())
        return nullptr;
    return buddy;
}

TLock& TBuddyMgr::contactLock(const std::string& contactId)
{
    TLockGuard guard(mapLock());
    std::unique_ptr<TLock>& lock = lockMap()[contactId];
    if (!lock)
        lock = std::make_unique<TLock>(contactId);
    return *lock;
}

bool TBuddyMgr::hasContactLock(const std::string& contactId)
{
    TLockGuard guard(mapLock());
    return lockMap().count(contactId) > 0;
}
