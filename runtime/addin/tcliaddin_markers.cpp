#include "addin/tcliaddin_markers.h"

#include "log/tlogger.h"

namespace {
const TLoggerPtr& markerLogger()
{
    static TLoggerPtr logger = getLogger("Zorbel.RT.Addin");
    return logger;
}

void keep(const TPendingAction& action)
{
    LOG4CXX_INFO(markerLogger(), "No add-in sender yet; pending action kept: " << action);
}
}

TCliAddin::RemoteStatusChangeMarker::RemoteStatusChangeMarker(const std::string& localUser,
                                                              const std::string& itemId)
    : TPendingAction(TPENDING_ADDIN_REMOTE_ACCESS_CHANGE, localUser, itemId, TTimestamp())
{
}

void TCliAddin::RemoteStatusChangeMarker::execute()
{
    keep(*this);
}

TCliAddin::AddCalendarEventMarker::AddCalendarEventMarker(const std::string& localUser, const std::string& itemId)
    : TPendingAction(TPENDING_ADDIN_ADD_CALENDAR_EVENT, localUser, itemId, TTimestamp())
{
}

void TCliAddin::AddCalendarEventMarker::execute()
{
    keep(*this);
}

void TCliAddin::registerPendingActionFactories()
{
    TPendingAction::registerFactory(TPENDING_ADDIN_REMOTE_ACCESS_CHANGE, 1,
                                    std::make_shared<RemoteStatusChangeMarker::Factory>());
    TPendingAction::registerFactory(TPENDING_ADDIN_ADD_CALENDAR_EVENT, 1,
                                    std::make_shared<AddCalendarEventMarker::Factory>());
}
