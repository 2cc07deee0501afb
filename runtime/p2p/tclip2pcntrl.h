#pragma once
class TPipeNameCache;

// The runtime's client of the control plane between peers. So far it holds
// the pending actions of its guaranteed requests; the requests themselves
// come with the control plane.

class TCliP2PCntrl
{
public:
    class P2PMsgMarker;
    class AccessResponseMarker;
    class AccessNotificationMarker;
    class AccessQueryMarker;
    class AccessRequestMarker;
    class SendSpaceAddMarker;

    // Registers the factories of the peer actions, all of group 0, in the
    // order a user context registers them: types 5, 4, 7, 6, 8.
    static void registerPendingActionFactories();

    // Asks the peer for the free/busy file of user.
    void sendFreeBusyRequest(const TPipeNameCache& user);
};
