#include "p2p/tclip2pcntrl_markers.h"

#include "log/tlogger.h"

namespace {
const TLoggerPtr& markerLogger()
{
    static TLoggerPtr logger = getLogger("Zorbel.RT.P2PCntrl");
    return logger;
}

template <class A>
void registerOne(int type)
{
    TPendingAction::registerFactory(type, 0, std::make_shared<typename A::Factory>());
}
}

TCliP2PCntrl::P2PMsgMarker::P2PMsgMarker(int type, const std::string& localUser, const std::string& itemId)
    : TPendingAction(type, localUser, itemId, TTimestamp())
{
}

void TCliP2PCntrl::P2PMsgMarker::execute()
{
    LOG4CXX_INFO(markerLogger(), "No peer sender yet; pending action kept: " << *this);
}

void TCliP2PCntrl::registerPendingActionFactories()
{
    registerOne<AccessNotificationMarker>(TPENDING_P2P_ACCESS_NOTIF);
    registerOne<AccessResponseMarker>(TPENDING_P2P_ACCESS_RESPONSE);
    registerOne<AccessRequestMarker>(TPENDING_P2P_ACCESS_REQUEST);
    registerOne<AccessQueryMarker>(TPENDING_P2P_ACCESS_QUERY);
    registerOne<SendSpaceAddMarker>(TPENDING_P2P_SPACE_ADD);
}
