// The free/busy data a user-pipe request carries from its sender.
#include "p2p/tifp2pcntrl_requests.h"

#include "p2p/tbuddygroup.h"
#include "p2p/tfreebusyfile.h"
#include "p2p/tfreebusyxml.h"
#include "p2p/tp2p.h"
#include "tables/tcontacttable.h"
#include "xml/tstatusentryxml.h"

namespace {
const TLoggerPtr& fbLogger()
{
    static TLoggerPtr log = getLogger("Zorbel.RT.FB");
    return log;
}

// Only a contact stored under exactly that network user id who grants the
// user access may replace the user's copy of its free/busy.
bool grantsAccess(const std::string& localUserId, const std::string& zorbelId)
{
    // An empty id is refused before the contact table is opened.
    if (zorbelId.empty())
        return false;
    TContactTable contacts(localUserId);
    TStatusEntryXML status;
    if (contacts.findByZorbelId(zorbelId).empty() || !contacts.readBuddyStatusByZorbelId(zorbelId, status))
        return false;
    return status.zorbelID.get() == zorbelId && status.remoteAccess.get() != ACCESS_NONE;
}
}

// Returns false with the data untouched when the group has no file. The time stamp is the one the
// group keeps for its copy and not the current time, so the receiver learns how old the events
// are.
bool TIfP2PCntrl::UserPipeRequest::fillBuddyData(TBuddyGroup& group, TFreeBusyXML& data)
{
    std::unique_ptr<TFreeBusyFile> file = group.getFreeBusyFile();
    if (!file)
        return false;
    TFreeBusyFile::EventList events;
    file->loadBusyEvents(events);
    data.timestamp = group.getTimestamp().toString(TTimestamp::RFC822);
    data.events.clear();
    // The summaries stay at home: every field but the summary is copied.
    for (size_t i = 0; i < events.size(); ++i) {
        const TCalendarEvent& event = events.at(i);
        data.events.resize(1);
        TCalendarEvent& copy = data.events.at(data.events.size() - 1);
        copy.eventID.copyFrom(event.eventID);
        copy.contactID.copyFrom(event.contactID);
        copy.dtStart.copyFrom(event.dtStart);
        copy.dtEnd.copyFrom(event.dtEnd);
        copy.srcID.copyFrom(event.srcID);
        copy.busyStatus.copyFrom(event.busyStatus);
    }
    return true;
}

// The order matters: the group's time moves on only after the import succeeded. Were it set first,
// a failed import would leave old events marked with the new time.
bool TIfP2PCntrl::UserPipeRequest::storeBuddyData(TBuddyGroup& group, const TFreeBusyXML& data)
{
    std::unique_ptr<TFreeBusyFile> file = group.getFreeBusyFile();
    if (!file)
        return false;
    if (!file->importEvents(data.events)) {
        LOG4CXX_WARN(fbLogger(), "free/busy of " << group.getGroupUserId() << " not imported; its time stays");
        return false;
    }
    // Read in the same RFC 822 form that fillBuddyData writes.
    group.updateTimestamp(TTimestamp(data.timestamp.get(), TTimestamp::RFC822));
    return true;
}

// Attaching is optional: if the user has no network id, or no group exists for it, the request
// simply stays without busy time and no error is reported.
void TIfP2PCntrl::UserPipeRequest::attachBuddyData(TP2P& binding, const std::string& localUserId)
{
    const std::string ownId = binding.getZorbelIdOfUser(localUserId);
    if (ownId.empty())
        return;
    if (std::shared_ptr<TBuddyGroup> group = binding.getLocalBuddyGroup(localUserId, ownId))
        attachBuddyData(*group);
}

void TIfP2PCntrl::UserPipeRequest::attachBuddyData(TBuddyGroup& ownGroup)
{
    TFreeBusyXML data;
    // The record is attached only when it could be filled, so an empty one does not reach the
    // receiver as "no busy time".
    if (fillBuddyData(ownGroup, data))
        setData(data);
}

// Finds the group by the sender id named in the request and leaves the checks to the overload
// below. A missing or empty sender id ends it here, before the group lookup.
bool TIfP2PCntrl::UserPipeRequest::applyBuddyData(TP2P& binding, const std::string& localUserId)
{
    RequestSrc src;
    if (!getSrc(src) || src.zid.get().empty())
        return false;
    std::shared_ptr<TBuddyGroup> group = binding.getLocalBuddyGroup(localUserId, src.zid.get());
    return group && applyBuddyData(localUserId, *group);
}

// The conditions run from the message to the contact table, and each must hold before anything is
// stored. The sender named in the request must be the group's own user: a request from "za"
// applied to the group of "zb" returns false before its data is read. This keeps one user's busy
// time from being filed under another.
bool TIfP2PCntrl::UserPipeRequest::applyBuddyData(const std::string& localUserId, TBuddyGroup& senderGroup)
{
    RequestSrc src;
    TFreeBusyXML data;
    if (!getSrc(src) || src.zid.get() != senderGroup.getGroupUserId() || !getData(data))
        return false;
    // Asked last, as it needs the contact table. Without this test any sender with a matching id
    // could replace the stored copy.
    if (!grantsAccess(localUserId, src.zid.get())) {
        LOG4CXX_WARN(fbLogger(), "free/busy of " << src.zid.get() << " dropped: no contact granting access");
        return false;
    }
    return storeBuddyData(senderGroup, data);
}
