/*
 * Presents one mailbox item both as an appointment and as a bag of properties. The appointment
 * fields are worked out at each call from the same property map that getProp and setProp use, with
 * named properties first resolved to tags through the mailbox file. Changes stay in the held item
 * until save() puts a copy of it into the file and queues an event for the hub.
 */
#include "platform/fileappointment.h"

#include "platform/datemath.h"
#include "platform/mailboxcache.h"
#include "platform/mailboxfile.h"
#include "platform/propertysets.h"
#include "platform/textcodec.h"

namespace wexmar {

FileAppointment::FileAppointment(const std::string& path, std::shared_ptr<MailboxItem> item, HostClock& clock,
                                 bool occurrence, ItemEventHub* hub)
    : _path(path), _item(std::move(item)), _clock(clock), _occurrence(occurrence), _hub(hub)
{
}

PropValue FileAppointment::appointmentProp(uint32_t number, uint16_t type)
{
    uint32_t tag = 0;
    PropValue value;
    // Create is false, so merely reading a field adds no name to the file. The type is or-ed into
    // the tag because the map's keys include it: a property stored under another type is not
    // found. The reset leaves tag 0, by which localDate recognises a missing value.
    if (namedTag(PropertySets::kAppointment, number, false, tag) != S_OK_RESULT ||
        getProp(tag | type, value) != S_OK_RESULT)
        value = PropValue();
    return value;
}

double FileAppointment::localDate(uint32_t number)
{
    const PropValue value = appointmentProp(number, PT_SYSTIME);
    if (!value.tag)
        return 0;
    // The stored time is UTC: file time to seconds, seconds to local time by the clock, then to an
    // automation date. A missing date answers 0 above.
    return DateMath::oleFromSeconds(
        _clock.utcToLocal(DateMath::secondsFromFileTime(static_cast<FileTime>(value.number))));
}

double FileAppointment::start()
{
    return localDate(PropertySets::kStartWhole);
}

double FileAppointment::end()
{
    return localDate(PropertySets::kEndWhole);
}

std::u16string FileAppointment::subject()
{
    PropValue value;
    std::u16string text;
    // A missing subject and one that cannot be converted both read as empty; clear() drops
    // whatever a failed conversion left behind.
    if (getProp(PR_SUBJECT_W, value) != S_OK_RESULT || !TextCodec::utf8ToUtf16(value.text, text))
        text.clear();
    return text;
}

int32_t FileAppointment::busyStatus()
{
    return static_cast<int32_t>(appointmentProp(PropertySets::kBusyStatus, PT_LONG).number);
}

bool FileAppointment::isRecurring()
{
    return appointmentProp(PropertySets::kRecurring, PT_BOOLEAN).number != 0;
}

RecurrencePattern FileAppointment::recurrencePattern()
{
    RecurrencePattern pattern = _item->pattern;
    // The list is rebuilt from the item's own exceptions, since the pattern handed out needs
    // appointment objects in place of mailbox items.
    pattern.exceptions.clear();
    for (const MailboxItem::Exception& e : _item->exceptions) {
        AppointmentException exception{e.originalDate, e.deleted, nullptr};
        // Only a changed occurrence gets an item; for the others it stays null. The last argument
        // marks it as an occurrence, so its save() fails, and it has no hub.
        if (e.changed)
            exception.item = std::make_shared<FileAppointment>(_path, e.changed, _clock, true);
        pattern.exceptions.push_back(exception);
    }
    return pattern;
}

std::string FileAppointment::userProperty(const std::string& name)
{
    const auto found = _item->userProps.find(name);
    return found == _item->userProps.end() ? std::string() : found->second;
}

HResult FileAppointment::setUserProperty(const std::string& name, const std::string& value)
{
    _item->userProps[name] = value;
    return S_OK_RESULT;
}

HResult FileAppointment::namedTag(const PropertySet& set, uint32_t number, bool create, uint32_t& tag)
{
    return MailboxFile::namedTag(_path, MailboxFile::nameKey(set, number), create, tag);
}

HResult FileAppointment::namedTag(const PropertySet& set, const std::string& name, bool create, uint32_t& tag)
{
    return MailboxFile::namedTag(_path, MailboxFile::nameKey(set, name), create, tag);
}

HResult FileAppointment::getProp(uint32_t tag, PropValue& value)
{
    const auto found = _item->props.find(tag);
    if (found == _item->props.end())
        return NOT_FOUND_RESULT;
    value = found->second;
    return S_OK_RESULT;
}

HResult FileAppointment::setProp(const PropValue& value)
{
    // A tag without a type or with the error type describes no value; the contents table uses the
    // error type for columns an item lacks.
    if (propType(value.tag) == PT_ERROR || propType(value.tag) == 0)
        return E_INVALIDARG_RESULT;
    _item->props[value.tag] = value;
    return S_OK_RESULT;
}

HResult FileAppointment::save()
{
    if (_occurrence)
        return E_FAIL_RESULT;
    HResult result = S_OK_RESULT;
    ItemEventHub::Kind kind = ItemEventHub::Changed;
    // In place: one item of a large mailbox is replaced, nothing copied whole.
    const bool stored = MailboxCache::update(_path, [&](MailboxFile& file) {
        // Leaves result at S_OK_RESULT; the check after the update turns that into E_FAIL_RESULT.
        if (file.failSave)
            return false;
        // The file gets a copy, so a later setProp on this object does not reach it before the
        // next save.
        auto saved = std::make_shared<MailboxItem>(*_item);
        if (_item->entryId.empty()) {
            // A new item gets its id when first saved.
            _item->entryId = saved->entryId = file.newEntryId();
            file.items.push_back(saved);
            kind = ItemEventHub::Added;
        } else {
            auto found = file.items.begin();
            while (found != file.items.end() && (*found)->entryId != _item->entryId)
                ++found;
            // The item was removed from the file since it was opened; saving does not bring it
            // back.
            if (found == file.items.end()) {
                result = NOT_FOUND_RESULT;
                return false;
            }
            *found = saved;
        }
        file.writeRecurrence(*saved);
        return true;
    });
    if (!stored)
        return result == S_OK_RESULT ? E_FAIL_RESULT : result;
    // Reached only once the update has succeeded, so followers never hear of a save that failed.
    if (_hub)
        _hub->fireLater(_item->folder, kind, _item->entryId);
    return S_OK_RESULT;
}

}
