/*
 * Converts an appointment of the object model into calendar events and sends them to the runtime,
 * and fills an appointment from a meeting. Add and Update first ask IsRelevant whether the item
 * still reaches the current week, then build the events with toXML and send them. The uid that
 * names the item to the runtime comes from the global object id, which is created on the item when
 * it has none, so merely asking for the uid can write to the item.
 */
#include "data/outlookappointment.h"

#include "data/itemlink.h"
#include "host/binaryvalue.h"
#include "host/deleteditems.h"
#include "host/utilities.h"
#include "platform/datemath.h"
#include "platform/propertysets.h"

#include <cstdlib>

namespace wexmar {

OutlookAppointment::OutlookAppointment(std::shared_ptr<MailItem> item, HostClock& clock, TCliRuntimeAddin* client)
    : OutlookItem(std::move(item), client), _clock(clock)
{
}

void OutlookAppointment::toXML(TCalendarEventList* events)
{
    if (!events) {
        LOG4CXX_ERROR(_logger, "No event list passed to OutlookAppointment::toXML().");
        return;
    }
    FileTime start = 0, end = 0;
    PropertyObject& message = _item->Properties();
    if (!Utilities::GetNamedTimeProperty(message, PropertySets::kAppointment, PropertySets::kStartWhole, start) ||
        !Utilities::GetNamedTimeProperty(message, PropertySets::kAppointment, PropertySets::kEndWhole, end))
        LOG4CXX_ERROR(_logger, "Couldn't retrieve MAPI date properties.");
    LOG4CXX_DEBUG(_logger, "Start date " << Utilities::FormatFileTime(start) << " end date "
                                         << Utilities::FormatFileTime(end));
    RecurrenceInfo recurrence;
    recurrence.FromItem(appointment(), _logger);
    // Declared outside the block because AppointmentXML gets a pointer to its exceptions; for a
    // single appointment that pointer is null and the pattern stays unread.
    RecurrencePattern pattern;
    if (recurrence.recurring) {
        pattern = appointment().recurrencePattern();
        LOG4CXX_DEBUG(_logger, "Pattern start: " << Utilities::FormatVariantDate(pattern.patternStartDate)
                                                 << " pattern end: "
                                                 << Utilities::FormatVariantDate(pattern.patternEndDate));
    }
    const int32_t busy = appointment().busyStatus();
    AppointmentXML(*events, start, end, GetUserProperty(), GetItemUid(),
                   Utilities::UTF16ToUTF8(appointment().subject()), busy, recurrence,
                   recurrence.recurring ? &pattern.exceptions : nullptr, _clock);
}

bool OutlookAppointment::IsRelevant(double date)
{
    double end = 0;
    if (appointment().isRecurring()) {
        const RecurrencePattern pattern = appointment().recurrencePattern();
        // A series without an end is relevant for every date, and its end date is not looked at.
        if (pattern.noEndDate)
            return true;
        end = pattern.patternEndDate;
    } else {
        end = appointment().end();
    }
    // The test is strict: for a Wednesday the limit is the Sunday before at 00:00, so an end on
    // Saturday at 23:00 is out, while an end at exactly Sunday 00:00 is still in.
    if (AppointmentXML::WeekStart(date) > end) {
        LOG4CXX_DEBUG(_logger, "Invalid - end date:" << Utilities::FormatVariantDate(end));
        return false;
    }
    return true;
}

bool OutlookAppointment::Add(bool bulk)
{
    // An appointment that is over is skipped and reported as success, so the caller does not take
    // it for a failed send.
    if (!IsRelevant(LocalNow(_clock)))
        return true;
    // Noted before the send and cleared only once the client reports success; after a failure the
    // note stays.
    NoteModificationTime();
    TCalendarEventList events("Events", "Event");
    toXML(&events);
    if (client().addCalendarEvents(events, bulk)) {
        ClearModificationTime();
        return true;
    }
    ClearDirty();
    return false;
}

bool OutlookAppointment::Update(bool bulk)
{
    // An appointment moved out of the window is deleted from the runtime instead of updated.
    // OnDelete returns true in either case, so this path reports success even if the runtime did
    // not take the delete.
    if (!IsRelevant(LocalNow(_clock)))
        return OnDelete();
    TCalendarEventList events("Events", "Event");
    toXML(&events);
    NoteModificationTime();
    if (client().updateCalendarEvents(GetItemUid(), events, bulk)) {
        ClearModificationTime();
        return true;
    }
    return false;
}

bool OutlookAppointment::OnDelete()
{
    const std::string uid = GetItemUid();
    // When the runtime does not take the delete, the uid is kept in the deleted items and the
    // client's last modification time is set to now, in local time.
    if (!client().deleteCalendarEvents(uid, false)) {
        client().setItemLastModTime(LocalNow(_clock));
        DeletedItems(DeletedItems::Appointments).Add(uid);
    }
    return true;
}

std::string OutlookAppointment::GetItemUid()
{
    std::string uid = GetGlobalObjectId();
    // Empty only when the id could not be made and read back; the base class's id then serves as
    // uid.
    if (uid.empty())
        return OutlookItem::GetItemUid();
    return uid;
}

std::string OutlookAppointment::GetGlobalObjectId()
{
    PropertyObject& message = _item->Properties();
    PropValue value;
    if (Utilities::GetGlobalObjectId(message, value, _logger) == S_OK_RESULT && !value.bytes.empty())
        return Utilities::BytesToHex(value.bytes.data(), value.bytes.size());
    // Without a usable id, one is made from the entry id, whose hex text BinaryValue turns into
    // bytes.
    const std::string entryId = GetEntryId();
    const BinaryValue bytes(entryId);
    LOG4CXX_DEBUG(_logger, "No global ID found; creating one with entry ID " << entryId);
    Utilities::SetGlobalObjectId(message, _logger, bytes.data(), bytes.length());
    // Reset so that nothing of the first lookup remains, then read back from the item: the result
    // is the id the item now holds, not the bytes passed in.
    value = PropValue();
    if (Utilities::GetGlobalObjectId(message, value, _logger) != S_OK_RESULT)
        return std::string();
    const std::string result = Utilities::BytesToHex(value.bytes.data(), value.bytes.size());
    LOG4CXX_DEBUG(_logger, "Global ID is now " << result);
    return result;
}

bool OutlookAppointment::SetGlobalObjectId()
{
    const std::string id = GetUserProperty();
    // A 12-byte header, then the characters of the id and a closing zero byte: an id of 36
    // characters gives 12 + 36 + 1 = 49 bytes.
    std::vector<uint8_t> data{'v', 'C', 'a', 'l', '-', 'U', 'i', 'd', 0x01, 0x00, 0x00, 0x00};
    data.insert(data.end(), id.begin(), id.end());
    data.push_back(0);
    if (Utilities::SetGlobalObjectId(_item->Properties(), _logger, data.data(), data.size()) != S_OK_RESULT) {
        LOG4CXX_ERROR(_logger, "Failed to set global object ID");
        return false;
    }
    return true;
}

void OutlookAppointment::SetInvitesSent()
{
    LOG4CXX_DEBUG(_logger, "Setting invites-sent flag.");
    Utilities::SetInvitesSent(_item->Properties(), true, _logger);
}

// Both the number and the text are filled in, and the type tells which one counts; callers pass 0
// or an empty text for the other. When no tag can be had, the property is left unwritten without a
// message.
void OutlookAppointment::SetNamed(const PropertySet& set, uint32_t number, uint16_t type, int64_t value,
                                  const std::string& text)
{
    uint32_t tag = 0;
    PropertyObject& message = _item->Properties();
    if (message.namedTag(set, number, true, tag) != S_OK_RESULT)
        return;
    PropValue property;
    // The low 16 bits of a MAPI tag hold the type, so they are replaced: 0x80010000 with
    // PT_SYSTIME (0x0040) becomes 0x80010040.
    property.tag = (tag & 0xffff0000u) | type;
    property.number = value;
    property.text = text;
    message.setProp(property);
}

void OutlookAppointment::FromMeeting(Application& application, const TMeeting& meeting)
{
    // The slot's times are decimal seconds; strtoll gives 0 for a text that does not start with a
    // number.
    const int64_t start = std::strtoll(meeting.timeslot.start.get().c_str(), nullptr, 10);
    const int64_t end = std::strtoll(meeting.timeslot.end.get().c_str(), nullptr, 10);
    // Without the safe item the recipients are left out, but the other fields are still filled.
    if (std::shared_ptr<SafeAppointmentItem> safe = application.CreateSafeAppointmentItem(_item)) {
        for (size_t i = 0; i < meeting.recipients.size(); ++i) {
            const TRecipient& recipient = meeting.recipients.at(i);
            const int index = safe->AddRecipient(recipient.recipientName.get());
            if (safe->ResolveRecipient(index))
                continue;
            // A name that does not resolve is taken out before it is added again as name<address>;
            // leaving it would list the recipient twice. The second entry stays even if it does
            // not resolve either.
            safe->RemoveRecipient(index);
            safe->ResolveRecipient(
                safe->AddRecipient(recipient.recipientName.get() + "<" + recipient.email.get() + ">"));
        }
    } else {
        LOG4CXX_ERROR(_logger, "Couldn't create Redemption.SafeAppointmentItem");
    }
    PropValue subject;
    // The subject has a fixed tag, so it is set directly; the properties after it are named ones
    // and need SetNamed to find their tag.
    subject.tag = PR_SUBJECT_W;
    subject.text = meeting.summary.get();
    _item->Properties().setProp(subject);
    SetNamed(PropertySets::kAppointment, PropertySets::kLocation, PT_UNICODE, 0, meeting.location.get());
    SetNamed(PropertySets::kAppointment, PropertySets::kStateFlags, PT_LONG, 1, "");
    // The times are kept in UTC, as the object model keeps a local date's.
    SetNamed(PropertySets::kAppointment, PropertySets::kStartWhole, PT_SYSTIME,
             static_cast<int64_t>(DateMath::fileTimeFromSeconds(start)), "");
    SetNamed(PropertySets::kAppointment, PropertySets::kEndWhole, PT_SYSTIME,
             static_cast<int64_t>(DateMath::fileTimeFromSeconds(end)), "");
    SetNamed(PropertySets::kAppointment, PropertySets::kBusyStatus, PT_LONG, 2, "");
    SetNamed(PropertySets::kCommon, PropertySets::kReminderDelta, PT_LONG, 15, "");
    SetNamed(PropertySets::kCommon, PropertySets::kReminderSet, PT_BOOLEAN, 1, "");
}

}
