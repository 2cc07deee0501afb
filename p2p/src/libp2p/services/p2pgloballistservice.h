#pragma once
#include "core/p2puserid.h"

#include <memory>

class P2PMessage;

// The global lists of the local users' buddies, as the runtime sees them:
// direction 1 marks a member of the owner's own buddy group, 0 a user whose
// group the owner follows.
class P2PGlobalListService
{
public:
    virtual ~P2PGlobalListService() = default;

    // Nothing when the entry is the owner or already in the list; for a
    // local owner the new entry's peers are told where the owner's are.
    virtual void AddToGlobalList(const P2PUserId& listOwner, const P2PUserId& newEntry, int& direction) = 0;
    // Kept as a removal that the next distribution carries.
    virtual void RemoveFromGlobalList(const P2PUserId& listOwner, const P2PUserId& entry, int& direction) = 0;
    // A copy to each direction-1 member and to the owner; true when any was sent.
    virtual bool SendToGlobalList(const P2PUserId& listOwner, const std::shared_ptr<P2PMessage>& message) = 0;
    // A local owner always has a list (at least itself).
    virtual bool HasGlobalList(const P2PUserId& listOwner) = 0;
};
