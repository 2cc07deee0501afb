#include "addin/tcliaddin_markers.h"

#include "addin/tcliaddin_transactions.h"
#include "log/tloggerptr.h"
#include "tables/tspacetable.h"
#include "xml/tserialxml.h"
#include "xml/tspacemeetingxml.h"
#include "xml/tspacexml.h"
#include "xml/txmldoc.h"

namespace {
// Programs before this one stored the free/busy server's address by the name
// "localhost", which may lead the mail client to ::1 first, where the server
// does not listen: such an address goes out as 127.0.0.1.
std::string currentAddress(const std::string& url)
{
    static const std::string byName = "http://localhost:";
    return url.compare(0, byName.size(), byName) == 0 ? "http://127.0.0.1:" + url.substr(byName.size()) : url;
}
}

TCliAddin::RemoteStatusChangeMarker::RemoteStatusChangeMarker(const std::string& localUser,
                                                              const std::string& itemId)
    : TPendingAction(TPENDING_ADDIN_REMOTE_ACCESS_CHANGE, localUser, itemId, TTimestamp())
{
}

void TCliAddin::RemoteStatusChangeMarker::execute()
{
    std::unique_ptr<TPendingAction> copy = clone();
    auto request = std::make_unique<SetFreeBusy>(getItemId(), currentAddress(getData()));
    TCliAddin& client = TCliAddin::getInstance();
    if (client.isAddinPresent())
        client.TXMLInterface::send(std::make_unique<AddinMarkerTransaction>(std::move(request), std::move(copy)));
}

TCliAddin::AddCalendarEventMarker::AddCalendarEventMarker(const std::string& localUser, const std::string& itemId)
    : TPendingAction(TPENDING_ADDIN_ADD_CALENDAR_EVENT, localUser, itemId, TTimestamp())
{
}

void TCliAddin::AddCalendarEventMarker::execute()
{
    TSpaceXML space("", nullptr, TTimestamp::SECONDS);
    {
        // The space's lock is held only while it is read.
        TSpaceTable::DbEntry entry(getLocalUser(), TSpaceTable::KEY_GUID, getItemId());
        if (!entry.exists()) {
            clear();
            return;
        }
        TCliAddin& client = TCliAddin::getInstance();
        if (!client.isAddinPresent())
            return;
        TXMLDoc document;
        if (!entry.load(document))
            return;
        TSerialXML::fromMessage(space, document, "/Space");
    }
    // A space without its settled time books nothing now; it may yet get one.
    TSpaceMeetingXML meeting(space);
    if (!meeting.isValid())
        return;
    TCliAddin::getInstance().TXMLInterface::send(
        std::make_unique<AddinMarkerTransaction>(std::make_unique<AddCalendarEvent>(meeting), clone()));
}

void TCliAddin::registerPendingActionFactories()
{
    TPendingAction::registerFactory(TPENDING_ADDIN_REMOTE_ACCESS_CHANGE, 1,
                                    std::make_shared<RemoteStatusChangeMarker::Factory>());
    TPendingAction::registerFactory(TPENDING_ADDIN_ADD_CALENDAR_EVENT, 1,
                                    std::make_shared<AddCalendarEventMarker::Factory>());
}
