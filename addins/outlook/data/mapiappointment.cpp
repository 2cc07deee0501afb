/*
 * Reads a calendar row into an appointment, expands it into event records with AppointmentXML and
 * sends them to the runtime. FromRow must come first, as it fills the times, subject, recurrence
 * and global id that the conversion uses. A recurrence without exceptions is decoded from the
 * row's blob; one with exceptions is taken from the mail client's own item, which is opened once
 * while reading and again while converting. Add and Update first ask IsRelevant, so appointments
 * that ended before the current week are not sent.
 */
#include "data/mapiappointment.h"

#include "data/itemlink.h"
#include "data/recurrenceblobreader.h"
#include "host/binaryvalue.h"
#include "host/deleteditems.h"
#include "host/utilities.h"
#include "log/tlogtext.h"

namespace wexmar {

namespace {
std::string hexOf(const std::vector<uint8_t>& bytes)
{
    return Utilities::BytesToHex(bytes.data(), bytes.size());
}
}

MAPIAppointment::MAPIAppointment(const TLoggerPtr& logger, const PropertyTagSet& tags, HostClock& clock,
                                 TCliRuntimeAddin* client)
    : MAPIItem(logger, tags), _clock(clock), _client(client)
{
    _recurrence.Clear();
}

int MAPIAppointment::MonthFromMinutes(uint32_t minutes)
{
    return RecurrenceBlobReader::MonthFromMinutes(minutes);
}

HResult MAPIAppointment::FromRow(const ContentsTable::Row& row, std::shared_ptr<MailFolder> folder, Session& session)
{
    _folder = std::move(folder);
    const HResult base = MAPIItem::FromRow(row);
    if (base != S_OK_RESULT) {
        LOG4CXX_ERROR(_logger, "MAPIItem::FromRow failed");
        return base;
    }
    const PropValue* globalId = GetProperty(row, _tags.globalObjectId, true, "global object id");
    const PropValue* busy = GetProperty(row, _tags.busyStatus, true, "busy status");
    const PropValue* start = GetProperty(row, _tags.startWhole, true, "Start");
    const PropValue* subject = GetProperty(row, PR_SUBJECT_W, true, "subject");
    const PropValue* end = GetProperty(row, _tags.endWhole, true, "end");
    const PropValue* recurring = GetProperty(row, _tags.recurring, true, "IsRecurring");
    const PropValue* blob = GetProperty(row, _tags.recurrence, false, "");
    const PropValue* zone = GetProperty(row, _tags.timeZoneStruct, false, "");
    LOG4CXX_DEBUG(_logger, (zone ? "Got recurrence timezone." : "Didn't get recurrence timezone."));
    // Only these four are required. The subject, global id, recurrence blob and time zone may each
    // be missing, and the code below copes without them.
    if (!busy || !start || !end || !recurring)
        return E_FAIL_RESULT;

    _busyStatus = static_cast<int32_t>(busy->number);
    _recurrence.recurring = recurring->number != 0;
    if (blob) {
        RecurrenceBlobReader reader(blob->bytes);
        _recurrenceState = reader.State();
        _recurrenceStateText = hexOf(_recurrenceState);
    }
    if (_recurrence.recurring)
        ReadPattern(blob, zone, session);

    _start = static_cast<FileTime>(start->number);
    _end = static_cast<FileTime>(end->number);
    LOG4CXX_DEBUG(_logger, "Appointment starts at " << Utilities::FormatFileTime(_start) << " and ends at "
                                                    << Utilities::FormatFileTime(_end));
    // The narrow subject is asked for only when the row has no wide one.
    if (subject) {
        _subject = subject->text;
    } else if (const PropValue* narrow = GetProperty(row, PR_SUBJECT_A, false, "")) {
        _subject = narrow->text;
    }
    // The subject is the user's own text: only at DEBUG.
    LOG4CXX_DEBUG(_logger, "subject: " << TLogText::loggable(_subject));

    if (globalId) {
        _globalObjectId = hexOf(globalId->bytes);
        LOG4CXX_INFO(_logger, "Global object id: " << _globalObjectId);
    } else {
        // Comes last because its relevance check needs the recurrence, _hasExceptions and _end set
        // above. If it makes no id, the row still counts as read.
        MakeGlobalObjectId(row, session);
    }
    return S_OK_RESULT;
}

void MAPIAppointment::ReadPattern(const PropValue* blob, const PropValue* zone, Session& session)
{
    LOG4CXX_DEBUG(_logger, "full recurrence state: " << _recurrenceStateText);
    // A missing blob is read as an empty one, so the type and the exceptions flag then come from
    // the reader's handling of no bytes.
    const RecurrenceBlobReader reader(blob ? blob->bytes : std::vector<uint8_t>());
    _recurrence.type = reader.Type();
    _hasExceptions = reader.HasExceptions();
    LOG4CXX_DEBUG(_logger, "exceptions: " << _hasExceptions);
    if (_hasExceptions) {
        // The exceptions are read where they are: in the object model.
        std::shared_ptr<MailItem> item = OpenOutlookItem(session);
        if (item)
            _recurrence.FromItem(*item->AsAppointment(), _logger);
        // The blob's pattern and the zone property are not read on this path: the recurrence is
        // what FromItem made of the item. If the item could not be opened, ConvertDirect tries
        // again and fails rather than use the incomplete pattern.
        return;
    }
    reader.Read(_recurrence, _logger);
    if (!zone) {
        LOG4CXX_WARN(_logger, "No time zone information found.");
        return;
    }
    LOG4CXX_DEBUG(_logger, "Building tz inf.");
    // While hasTimeZone is false, AppointmentXML takes the pattern's times as the machine's local
    // time instead of the organiser's.
    _recurrence.hasTimeZone = Utilities::ParseTimeZoneStruct(zone->bytes.data(), zone->bytes.size(),
                                                             _recurrence.timeZone);
}

void MAPIAppointment::MakeGlobalObjectId(const ContentsTable::Row& row, Session& session)
{
    // Making an id writes to the user's item, so it is not done for an appointment that is over. A
    // recurring one with exceptions goes ahead whatever its dates.
    if (!(_recurrence.recurring && _hasExceptions) && !IsRelevant(LocalNow(_clock))) {
        LOG4CXX_INFO(_logger, "Irrelevant entry; not creating global object ID.");
        return;
    }
    const PropValue* entry = Utilities::GetRowProperty(row, PR_ENTRYID);
    // A missing entry id gives a null message too, so the return below also protects the later
    // uses of entry.
    std::shared_ptr<MailItem> message = entry ? session.GetItemFromID(hexOf(entry->bytes)) : nullptr;
    if (!message) {
        LOG4CXX_ERROR(_logger, "Couldn't open entry when setting global object ID.");
        return;
    }
    PropValue written;
    // The id is set from the entry id and then read back, so that _globalObjectId holds what the
    // item really carries. It stays unset if either call fails or the value comes back empty.
    if (Utilities::SetGlobalObjectId(message->Properties(), _logger, entry->bytes.data(), entry->bytes.size()) !=
            S_OK_RESULT ||
        Utilities::GetGlobalObjectId(message->Properties(), written, _logger) != S_OK_RESULT ||
        written.bytes.empty()) {
        LOG4CXX_ERROR(_logger, "Could't set global object ID.");
        return;
    }
    _globalObjectId = hexOf(written.bytes);
    LOG4CXX_DEBUG(_logger, "Global ID is now " << _globalObjectId);
}

bool MAPIAppointment::IsRelevant(double date) const
{
    double end = 0;
    if (_recurrence.recurring) {
        // A pattern without an end can still have occurrences ahead, so it is relevant on every
        // date.
        if (_recurrence.patternEnd == 0 || _recurrence.noEndDate)
            return true;
        end = _recurrence.patternEnd;
    } else {
        // Local, as the date and the conversion's window are.
        end = DateMath::oleFromSeconds(_clock.utcToLocal(DateMath::secondsFromFileTime(_end)));
    }
    // The limit is Sunday 00:00 of the date's week, not the date itself. On a Wednesday, an
    // appointment that ended on Monday still passes, while one that ended the Saturday before does
    // not.
    return AppointmentXML::WeekStart(date) <= end;
}

HResult MAPIAppointment::ConvertDirect(TCalendarEventList& events, Session& session)
{
    LOG4CXX_DEBUG(_logger, "converting appointment " << TLogText::loggable(_subject));
    if (_recurrence.recurring && _hasExceptions) {
        std::shared_ptr<MailItem> item = OpenOutlookItem(session);
        if (!item) {
            // Without its exceptions it would report deleted occurrences as busy.
            LOG4CXX_ERROR(_logger, "Not converting " << GetEntryId() << ": its exceptions cannot be read.");
            return E_FAIL_RESULT;
        }
        // Kept in a local because AppointmentXML only borrows the exceptions and needs them until
        // its constructor has finished.
        const RecurrencePattern pattern = item->AsAppointment()->recurrencePattern();
        AppointmentXML(events, _start, _end, _uniqueId, _globalObjectId, _subject, _busyStatus, _recurrence,
                       &pattern.exceptions, _clock);
        return S_OK_RESULT;
    }
    LOG4CXX_DEBUG(_logger, "Found non-recurring appointment or exceptionless recurring appointment.");
    // The null pointer means no exceptions, so each occurrence comes from the pattern alone. Event
    // ids are built on _uniqueId, or on _globalObjectId when that is empty: an appointment over
    // three days gets the base itself, then the base with 1 and with 2 appended.
    AppointmentXML(events, _start, _end, _uniqueId, _globalObjectId, _subject, _busyStatus, _recurrence, nullptr,
                   _clock);
    return S_OK_RESULT;
}

std::shared_ptr<MailItem> MAPIAppointment::OpenOutlookItem(Session& session)
{
    LOG4CXX_DEBUG(_logger, "Found recurring appointment with exceptions.");
    const BinaryValue id(_entryId);
    LOG4CXX_DEBUG(_logger, "m_entryID: [" << _entryId << "] string conversion [" << id.ToHexString() << "]");
    std::shared_ptr<MailItem> item = session.GetItemFromID(id.ToHexString());
    if (!item) {
        LOG4CXX_ERROR(_logger, "didn't get idispatch");
        return nullptr;
    }
    // Checked here so that callers can dereference AsAppointment() once they hold a non-null item.
    if (!item->AsAppointment()) {
        LOG4CXX_ERROR(_logger, "Couldn't extract recurring appointment item.");
        return nullptr;
    }
    LOG4CXX_DEBUG(_logger, "Got if");
    return item;
}

HResult MAPIAppointment::Add(bool bulk, Session& session)
{
    TCliRuntimeAddin& client = RuntimeClient(_client);
    // Nothing is sent for an appointment that is over, and the caller gets the same result as for
    // a failed send.
    if (!IsRelevant(LocalNow(_clock)))
        return E_FAIL_RESULT;
    TCalendarEventList events("Events", "Event");
    ConvertDirect(events, session);
    return client.addCalendarEvents(events, bulk) ? S_OK_RESULT : E_FAIL_RESULT;
}

HResult MAPIAppointment::Update(bool bulk, Session& session)
{
    TCliRuntimeAddin& client = RuntimeClient(_client);
    // An appointment moved into the past may have events from before the change, so they are
    // deleted instead of updated.
    if (!IsRelevant(LocalNow(_clock)))
        return Remove();
    TCalendarEventList events("Events", "Event");
    ConvertDirect(events, session);
    return client.updateCalendarEvents(_entryId, events, bulk) ? S_OK_RESULT : E_FAIL_RESULT;
}

HResult MAPIAppointment::Remove()
{
    TCliRuntimeAddin& client = RuntimeClient(_client);
    if (client.deleteCalendarEvents(_entryId, false))
        return S_OK_RESULT;
    // With the runtime down, the entry id is noted in DeletedItems. The caller still gets a
    // failure, as it does when the runtime is up and the delete fails.
    if (!client.isRuntimeUp())
        DeletedItems(DeletedItems::Appointments).Add(_entryId);
    return E_FAIL_RESULT;
}

}
