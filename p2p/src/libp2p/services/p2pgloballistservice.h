#pragma once
#include "core/p2puserid.h"

#include <memory>

class P2PMessage;

// The global lists of the local users' buddies, as the runtime sees them.
// Until the service keeps lists, none is known: group sends reach nobody.
class P2PGlobalListService
{
public:
    virtual ~P2PGlobalListService() = default;

    virtual void AddToGlobalList(const P2PUserId& listOwner, const P2PUserId& newEntry, const int& direction) {}
    virtual void RemoveFromGlobalList(const P2PUserId& listOwner, const P2PUserId& entry, const int& direction) {}
    // True when at least one copy was handed to the transport.
    virtual bool SendToGlobalList(const P2PUserId& listOwner, const std::shared_ptr<P2PMessage>& message)
    {
        return false;
    }
    virtual bool HasGlobalList(const P2PUserId& listOwner) { return false; }
};
