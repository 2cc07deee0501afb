#pragma once

// The global lists of the local users' buddies, as the runtime sees them.
// Nothing of it is offered yet.
class P2PGlobalListService
{
public:
    virtual ~P2PGlobalListService() = default;
};
