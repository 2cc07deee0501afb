// The conflict reports: which busy events collide with proposed space times,
// recomputed and uploaded when the request is about to leave.
#include "webservice/tclizorbelserver.h"

#include "database/txmldbadapter.h"
#include "database/txmldbchanges.h"
#include "log/tassert.h"
#include "tables/tcontacttable.h"
#include "tables/tfreebusytable.h"
#include "tables/tlastsynctimetable.h"
#include "tables/tspacetable.h"
#include "tables/tspacetimeslottable.h"
#include "tables/tuploadconflictstable.h"
#include "webservice/tclizorbelserver_markers.h"
#include "xml/tspacexml.h"

#include <thread>

namespace {
// Names of two independent readers in the sync time table: the first marks how far conflict rows
// were uploaded, the second how far calendar events were checked. Sharing one name would mix up
// their progress.
const char* const kWebSync = "Websvr";
const char* const kChecker = "ConflictChecker";

void pause(int64_t microseconds)
{
    std::this_thread::sleep_for(std::chrono::microseconds(microseconds));
}

// The summary is copied only when present, so an absent one stays absent in the copy instead of
// becoming an empty element.
void copyEvent(const TCalendarEvent& from, TCalendarEvent& to)
{
    to.eventID = from.eventID.get();
    to.contactID = from.contactID.get();
    to.dtStart.set(from.dtStart.get());
    to.dtEnd.set(from.dtEnd.get());
    to.srcID = from.srcID.get();
    to.busyStatus.set(from.busyStatus.get());
    if (from.summary.isPresent())
        to.summary.set(from.summary.get());
}

const TLoggerPtr& conflictLogger()
{
    return TIfZorbelServerBase::webLogger();
}
}

// The conflict rows changed since a time: an "Update" per live row, a
// "Delete" per removed one (not for a contact's event: the service keeps
// those with the contact's calendar).
class TCliZorbelServer::ConflictUpdate::ChangeList : public TXMLDbChanges
{
public:
    // The last argument names the record's root element; the "/Event" paths in the two methods
    // below depend on it.
    explicit ChangeList(const std::string& userId)
        : TXMLDbChanges(TXMLDbAdapter::getRegistry().getDbMgr(), userId, TUploadConflictsTable::kTableName,
                        "Event")
    {
    }
    ~ChangeList() = default;

protected:
    // The Zorbel ID is empty for the user's own events and filled in for a contact's, as
    // recordConflicts left it.
    std::shared_ptr<TXMLDoc> makeUpdate(TXMLDoc& record) override
    {
        TUploadConflictsTable::Conflict conflict;
        TSerialXML::fromMessage(conflict, record, "/Event");
        return TIfZorbelServer::UploadCalendarAdd(conflict, conflict.zorbelID.get());
    }
    std::shared_ptr<TXMLDoc> makeDelete(const std::string& key, TXMLDoc& record) override
    {
        if (!record.getValue("/Event/ZorbelID").empty())
            return nullptr;
        return TIfZorbelServer::UploadCalendarDel(key);
    }
};

// ---- PushUpdate

TCliZorbelServer::PushUpdate::PushUpdate(std::shared_ptr<TPendingAction> marker, const std::string& tableName)
    : MarkerTransaction(std::move(marker), nullptr), _tableName(tableName)
{
}

std::shared_ptr<TCliZorbelServer::PushUpdate::DocumentList> TCliZorbelServer::PushUpdate::getChanges()
{
    TTimestamp since(0);
    TLastSyncTimeTable(getUserId()).getSyncTime(since, kWebSync, _tableName);
    LOG4CXX_DEBUG(log(), "getting changes for table " << _tableName << " since " << since.toString());
    // Rows stamped in the same millisecond as the mark are read once, not twice.
    pause(1100);
    // Taken before the read, not after it: a row that changes while the read runs is stamped later
    // than this and is found again by the next upload.
    _readTime = TTimestamp();
    // Lets the clock move past the mark before reading. With a mark at 10.0 s the read starts at
    // 11.1 s or later, so a row stamped 10.0 s has had time to reach the table.
    pause(1100);
    ConflictUpdate::ChangeList changes(getUserId());
    std::shared_ptr<DocumentList> list;
    if (changes.isValid())
        list = changes.read(since, TDatabase::Condition(), std::string());
    // An invalid change reader and a null result both end up as an empty list, which buildRequest
    // takes as nothing to send.
    if (!list)
        list = std::make_shared<DocumentList>();
    if (list->empty())
        LOG4CXX_DEBUG(log(), "no changes for table " << _tableName);
    return list;
}

// ---- ConflictUpdate

TCliZorbelServer::ConflictUpdate::ConflictUpdate(std::shared_ptr<TPendingAction> marker)
    : PushUpdate(std::move(marker), TUploadConflictsTable::kTableName)
{
}

std::unique_ptr<TCommandMsgBase> TCliZorbelServer::ConflictUpdate::buildRequest()
{
    // The constructor accepts a pending action of any type, but only a conflict marker can
    // recompute the rows, so the assertion guards the calls that follow.
    auto* conflictMarker = dynamic_cast<CheckConflictMarker*>(&marker());
    TASSERT(log(), conflictMarker);
    // Must run before getChanges: it rewrites the conflict rows, and the change list then picks up
    // exactly what that altered.
    conflictMarker->collectConflicts();
    std::shared_ptr<DocumentList> changes = getChanges();
    if (changes->empty()) {
        // Nothing to upload means the work is done, so the stored action goes and no request is
        // made. The sync mark stays where it was, and the next upload reads from the same time.
        marker().clear();
        return nullptr;
    }
    TXMLDoc updates("Updates");
    for (const auto& change : *changes)
        updates.addSubXml("/Updates", *change);
    std::unique_ptr<GeneralRequest> request(new GeneralRequest(getUserId(), ownZorbelId()));
    UploadCalendarElement element(updates);
    request->addElement(element);
    return std::unique_ptr<TCommandMsgBase>(request.release());
}

std::unique_ptr<TIfZorbelServerBase::HttpTransaction> TCliZorbelServer::ConflictUpdate::clone()
{
    // The copy carries only the marker. Documents and read time are not taken over; they are
    // worked out afresh when the copy builds its request.
    return std::unique_ptr<HttpTransaction>(new ConflictUpdate(cloneMarker()));
}

void TCliZorbelServer::ConflictUpdate::onSuccess(TCommandMsgBase&)
{
    // Stores the time of the read, not the present: a row changed while the request was under way
    // is newer than that and goes with the next upload. The mark is written before the marker is
    // cleared, so an interruption in between leaves an action that is merely run again.
    TLastSyncTimeTable(getUserId()).setSyncTime(kWebSync, getTableName(), getReadTime());
    marker().clear();
}

// ---- the markers' conflict computation

bool TCliZorbelServer::CheckConflictMarker::send()
{
    TCliZorbelServer* web = client();
    if (!web)
        return false;
    // The transaction gets its own copy of the marker, as this object may be gone when the request
    // leaves. No conflicts are computed yet; that happens in ConflictUpdate::buildRequest.
    return web->send(std::unique_ptr<ConflictUpdate>(new ConflictUpdate(std::shared_ptr<TPendingAction>(clone()))));
}

void TCliZorbelServer::CheckConflictMarker::recordConflicts(const TDatabase::Condition& condition,
                                                            const TCalendarEventList& events)
{
    const std::string userId = getLocalUser();
    TUploadConflictsTable::ConflictList conflicts;
    TContactTable contacts(userId);
    for (size_t i = 0; i < events.size(); ++i) {
        const TCalendarEvent& event = events.at(i);
        // Events with any other status, such as free time, don't count as conflicts, and a row
        // they had under the condition is dropped by the save below.
        if (event.busyStatus.get() != BUSY_BUSY)
            continue;
        std::vector<std::string> guids;
        const TDatabase::Condition overlap = TSpaceTimeslotTable::overlapCondition(
            TSpaceTimeslotTable::ORIGINAL_SPACE_TIMES, event.dtStart.get(), event.dtEnd.get());
        // Looks through all of the user's spaces, not just the one being checked, so a rewritten
        // row still names the other spaces the event collides with.
        TSpaceTimeslotTable::findGuids(userId, TSpaceTimeslotTable::ORIGINAL_SPACE_TIMES, overlap.text(), guids);
        if (guids.empty())
            continue;
        conflicts.resize(1);
        TUploadConflictsTable::Conflict& conflict = conflicts.at(conflicts.size() - 1);
        copyEvent(event, conflict);
        // A contact's event is reported under the contact's Zorbel ID and its source id. The
        // user's own event keeps its event id and gets no Zorbel ID, which is how makeDelete tells
        // the two apart.
        if (event.contactID.get() != TFreeBusyTable::kLocalContact) {
            conflict.zorbelID = contacts.resolveContact(event.contactID.get());
            conflict.eventID = event.srcID.get();
        }
        // Each id ends with a semicolon, the last one too: guids A and B give "A;B;".
        std::string ids;
        for (const auto& guid : guids)
            ids += guid + ";";
        conflict.spaceIDs = ids;
    }
    // Saved even when the list is empty: that is how rows go away once their events no longer
    // overlap anything.
    TUploadConflictsTable::DbEntries rows(userId, condition);
    TSerialXML::save(rows, conflicts);
}

// For a live space the candidates are the calendar events of the user and the known participants
// at its proposed times. For a removed one they are the events already recorded against it.
void TCliZorbelServer::CheckSpaceConflicts::collectConflicts()
{
    const std::string userId = getLocalUser();
    const std::string guid = getItemId();
    TCalendarEventList events;
    TSpaceXML space("Space", nullptr);
    bool live = false;
    {
        TSpaceTable::DbEntry entry(userId, TSpaceTable::KEY_GUID, guid);
        live = entry.exists();
        if (live)
            TSerialXML::load(entry, space);
    }
    if (live) {
        TDatabase::Condition whose = TFreeBusyTable::contactIdCondition(TFreeBusyTable::kLocalContact);
        TContactTable contacts(userId);
        for (size_t i = 0; i < space.participants.size(); ++i) {
            const TSpaceXML::SpaceParticipant& participant = space.participants.at(i);
            // The host, participants without a Zorbel ID and those who are not among the user's
            // contacts add no condition; the user's own calendar is always included.
            if (participant.isHost() || participant.zorbelId.get().empty())
                continue;
            const std::string contactId = contacts.findByZorbelId(participant.zorbelId.get());
            if (!contactId.empty())
                whose.orWith(TFreeBusyTable::contactIdCondition(contactId).text());
        }
        std::vector<TFreeBusyTable::TimeSpan> spans;
        for (size_t i = 0; i < space.originalSpaceTimes.size(); ++i)
            spans.push_back({space.originalSpaceTimes.at(i).start.get(), space.originalSpaceTimes.at(i).end.get()});
        // The brackets keep the alternatives together. Without them "mine or Ann's and
        // overlapping" would apply the time limit to Ann's events only.
        TDatabase::Condition condition("(" + whose.text() + ")");
        condition.andWith(TFreeBusyTable::overlapAnyCondition(spans));
        // Without proposed times no events are loaded, and recordConflicts then removes the rows
        // that name this space.
        if (!spans.empty()) {
            TFreeBusyTable::DbEntries rows(userId, condition.text());
            TSerialXML::load(rows, events);
        }
    } else {
        // The space is gone, but its events may still collide with others. Running them through
        // recordConflicts again keeps those rows with the remaining spaces and drops the rest.
        TUploadConflictsTable::DbEntries rows(userId, TUploadConflictsTable::spaceIdLikeCondition(guid));
        TUploadConflictsTable::ConflictList stored;
        TSerialXML::load(rows, stored);
        for (size_t i = 0; i < stored.size(); ++i) {
            events.resize(1);
            copyEvent(stored.at(i), events.at(events.size() - 1));
        }
    }
    recordConflicts(TUploadConflictsTable::spaceIdLikeCondition(guid), events);
}

void TCliZorbelServer::CheckEventConflicts::collectConflicts()
{
    const std::string userId = getLocalUser();
    TLastSyncTimeTable syncTimes(userId);
    TTimestamp since(0);
    syncTimes.getSyncTime(since, kChecker, TFreeBusyTable::kTableName);
    TFreeBusyTable table(userId);
    // Skips the pause and the queries when the table is older than the last check. Equal times are
    // checked again, since a change may share the mark's stamp.
    if (table.getUpdateTime().getTime() < since.getTime())
        return;
    // Taken before the events are selected, so one that changes during the check is newer than the
    // stored mark and is looked at next time.
    const TTimestamp now;
    pause(1000);
    std::vector<std::string> srcIds;
    table.selectEventsSince(since, srcIds);
    // Each source id is handled alone, so a save replaces only that event's conflict rows. If no
    // calendar row is left for the id, the empty list removes them.
    for (const auto& srcId : srcIds) {
        TCalendarEventList events;
        TFreeBusyTable::DbEntries rows(userId, TFreeBusyTable::srcIdCondition(srcId).text());
        TSerialXML::load(rows, events);
        recordConflicts(TUploadConflictsTable::keyCondition(srcId), events);
    }
    // Written only after the loop; a check that breaks off starts again from the old mark.
    syncTimes.setSyncTime(kChecker, TFreeBusyTable::kTableName, now);
    LOG4CXX_DEBUG(conflictLogger(), "checked " << srcIds.size() << " changed events for conflicts");
}
