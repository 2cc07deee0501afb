/*
 * Edits a mailbox file from outside the object model, to set up or change what a mail client finds
 * there. Each operation loads the file at _path, changes the loaded copy and stores it again; when
 * the load fails, nothing is changed. Appointments and contacts are built from plain descriptions
 * into property maps, with named properties numbered by the very file they go into. No item events
 * are fired from here.
 */
#include "platform/mailboxdriver.h"

#include "platform/datemath.h"
#include "platform/itemmover.h"
#include "platform/mailboxfile.h"
#include "platform/propertysets.h"

#include <cstdio>

namespace wexmar {

namespace {
// Writes the lowest byte first: 0x0102 in two bytes becomes 02 01. Higher bytes that do not fit
// are dropped.
void put(std::vector<uint8_t>& out, uint32_t value, int bytes)
{
    for (int i = 0; i < bytes; ++i)
        out.push_back(static_cast<uint8_t>(value >> (8 * i)));
}

// Eight fields of two bytes each, 16 in all, in the order of the Windows SYSTEMTIME structure.
void putSystemTime(std::vector<uint8_t>& out, const SystemTime& t)
{
    for (uint16_t field : {t.year, t.month, t.dayOfWeek, t.day, t.hour, t.minute, t.second, t.milliseconds})
        put(out, field, 2);
}

// The tag depends on the id this file gives the name, so an item built with one MailboxFile must
// be stored in that same one. The value is taken by copy because its tag is filled in here.
void setNamed(MailboxFile& file, MailboxItem& item, uint32_t number, PropValue value, uint16_t type)
{
    value.tag = propTag(file.nameId(MailboxFile::nameKey(PropertySets::kAppointment, number), true), type);
    item.props[value.tag] = value;
}

void setTime(MailboxFile& file, MailboxItem& item, uint32_t number, int64_t utc)
{
    PropValue value;
    value.number = static_cast<int64_t>(DateMath::fileTimeFromSeconds(utc));
    setNamed(file, item, number, value, PT_SYSTIME);
}

// Made and last changed at the mailbox's now.
void stampTimes(const MailboxFile& file, MailboxItem& item)
{
    for (uint32_t tag : {PR_CREATION_TIME, PR_LAST_MODIFICATION_TIME}) {
        PropValue time;
        time.tag = tag;
        time.number = static_cast<int64_t>(DateMath::fileTimeFromSeconds(file.nowUtc));
        item.props[tag] = time;
    }
}

// Builds a whole new item on each call and does not add it to the file. An empty entryId marks the
// item of a changed occurrence, which gets no id property.
std::shared_ptr<MailboxItem> itemOf(MailboxFile& file, const std::string& entryId,
                                    const MailboxDriver::Appointment& a)
{
    auto item = std::make_shared<MailboxItem>();
    item->entryId = entryId;
    PropValue subject;
    subject.tag = PR_SUBJECT_W;
    subject.text = a.subject;
    item->props[subject.tag] = subject;
    if (!entryId.empty()) {
        PropValue id;
        id.tag = PR_ENTRYID;
        // Two hex digits make one byte, so "0A1F" gives 0x0A, 0x1F. A last single digit would be
        // left out, and std::stoul throws on text that is not hex.
        for (size_t i = 0; i + 1 < entryId.size(); i += 2)
            id.bytes.push_back(static_cast<uint8_t>(std::stoul(entryId.substr(i, 2), nullptr, 16)));
        item->props[id.tag] = id;
    }
    setTime(file, *item, PropertySets::kStartWhole, a.startUtc);
    setTime(file, *item, PropertySets::kEndWhole, a.endUtc);
    PropValue busy;
    busy.number = a.busyStatus;
    setNamed(file, *item, PropertySets::kBusyStatus, busy, PT_LONG);
    if (a.hasOrganizerZone) {
        PropValue zone;
        zone.bytes = MailboxDriver::zoneStruct(a.organizerZone);
        setNamed(file, *item, PropertySets::kTimeZoneStruct, zone, PT_BINARY);
    }
    if (!a.globalObjectId.empty()) {
        PropValue id;
        id.tag = propTag(file.nameId(MailboxFile::nameKey(PropertySets::kMeeting, PropertySets::kGlobalObjectId), true),
                         PT_BINARY);
        id.bytes = a.globalObjectId;
        item->props[id.tag] = id;
    }
    stampTimes(file, *item);
    item->hasPattern = a.recurring;
    item->noEndType = a.noEndType;
    item->pattern = a.pattern;
    // Exceptions come from a.exceptions alone and are kept on the item, so those that came with
    // the given pattern are dropped.
    item->pattern.exceptions.clear();
    for (const MailboxDriver::Changed& c : a.exceptions) {
        MailboxItem::Exception e;
        e.originalDate = c.originalDate;
        e.deleted = c.deleted;
        // A deleted occurrence has only its original date; no changed item is made for it.
        if (!c.deleted) {
            MailboxDriver::Appointment changed;
            changed.subject = c.subject;
            changed.startUtc = c.startUtc;
            changed.endUtc = c.endUtc;
            // A changed occurrence has no busy status of its own and takes that of the series.
            changed.busyStatus = a.busyStatus;
            // The recursion goes one level deep, because the appointment passed here has no
            // exceptions.
            e.changed = itemOf(file, std::string(), changed);
        }
        item->exceptions.push_back(e);
    }
    return item;
}

std::shared_ptr<MailboxItem> contactOf(MailboxFile& file, const std::string& entryId, const MailboxDriver::Contact& c)
{
    auto item = std::make_shared<MailboxItem>();
    item->entryId = entryId;
    item->folder = 10;
    const auto text = [&](uint32_t tag, const std::string& value) {
        // An empty text leaves the property out, so a reader sees it as missing and not as empty.
        if (value.empty())
            return;
        PropValue v;
        v.tag = tag;
        v.text = value;
        item->props[tag] = v;
    };
    text(PR_GIVEN_NAME_W, c.firstName);
    text(PR_MIDDLE_NAME_W, c.middleName);
    text(PR_SURNAME_W, c.lastName);
    for (int n = 0; n < 3; ++n) {
        const MailboxDriver::Email& e = c.emails[n];
        // A type alone does not make an address. A skipped slot is not closed up: with only the
        // second one filled, it still gets the second one's numbers.
        if (e.address.empty() && e.displayName.empty())
            continue;
        const auto named = [&](uint32_t first, const std::string& value) {
            // The three addresses use the same properties 0x10 apart, so for the third (n = 2)
            // each number is 0x20 above that of the first.
            const uint32_t number = first + 0x10 * n;
            text(propTag(file.nameId(MailboxFile::nameKey(PropertySets::kAddress, number), true), PT_STRING8), value);
        };
        named(PropertySets::kEmail1AddressType, e.type);
        named(PropertySets::kEmail1Address, e.address);
        named(PropertySets::kEmail1DisplayName, e.displayName);
    }
    stampTimes(file, *item);
    if (!c.zorbelId.empty())
        item->userProps["ZorbelID"] = c.zorbelId;
    return item;
}
}

std::string MailboxDriver::addAppointment(const Appointment& appointment)
{
    const auto ids = addAppointments({appointment});
    return ids.empty() ? std::string() : ids.front();
}

// One load and one store serve the whole list. The ids follow the order of the appointments, and a
// failed store gives an empty list, so no id is handed out for an item that was not stored.
std::vector<std::string> MailboxDriver::addAppointments(const std::vector<Appointment>& appointments)
{
    MailboxFile file;
    if (!file.load(_path))
        return {};
    std::vector<std::string> ids;
    for (const Appointment& appointment : appointments) {
        ids.push_back(file.newEntryId());
        file.items.push_back(itemOf(file, ids.back(), appointment));
    }
    return file.store(_path) ? ids : std::vector<std::string>();
}

// The item replaced by its new form, which keeps the time it was made.
bool MailboxDriver::replace(const std::string& entryId,
                            const std::function<std::shared_ptr<MailboxItem>(MailboxFile&)>& make)
{
    MailboxFile file;
    if (!file.load(_path))
        return false;
    for (auto& item : file.items)
        if (item->entryId == entryId) {
            // Points into the old item's properties, so it must be used before the list entry is
            // overwritten below.
            const auto created = item->props.find(PR_CREATION_TIME);
            std::shared_ptr<MailboxItem> changed = make(file);
            if (created != item->props.end())
                changed->props[PR_CREATION_TIME] = created->second;
            // item refers to the list's own entry, so this swaps the object and leaves the old one
            // unchanged for others who share it. Apart from the creation time, the new item holds
            // just what make put in.
            item = changed;
            return file.store(_path);
        }
    return false;
}

bool MailboxDriver::changeAppointment(const std::string& entryId, const Appointment& appointment)
{
    return replace(entryId, [&](MailboxFile& file) { return itemOf(file, entryId, appointment); });
}

bool MailboxDriver::changeContact(const std::string& entryId, const Contact& contact)
{
    return replace(entryId, [&](MailboxFile& file) { return contactOf(file, entryId, contact); });
}

// Goes the mail client's way through Deleted Items, so the item may live on under newId. That id
// is meaningful only when the answer is true, since the store comes last.
bool MailboxDriver::deleteItem(const std::string& entryId, std::string& newId)
{
    MailboxFile file;
    return file.load(_path) && ItemMover::deleteItem(file, entryId, newId) && file.store(_path);
}

// Erases the item at once, whatever its folder or kind, with no stop in Deleted Items.
bool MailboxDriver::deleteAppointment(const std::string& entryId)
{
    MailboxFile file;
    if (!file.load(_path))
        return false;
    for (auto it = file.items.begin(); it != file.items.end(); ++it)
        if ((*it)->entryId == entryId) {
            file.items.erase(it);
            return file.store(_path);
        }
    return false;
}

// The new time is used for later stamps of added, changed and moved items; items already there
// keep theirs.
void MailboxDriver::setClock(int64_t nowUtc)
{
    MailboxFile file;
    if (file.load(_path)) {
        file.nowUtc = nowUtc;
        file.store(_path);
    }
}

void MailboxDriver::setZone(const TimeZoneInfo& zone)
{
    MailboxFile file;
    if (file.load(_path)) {
        file.hasZone = true;
        file.zone = zone;
        file.store(_path);
    }
}

// Clears only the flag and leaves the zone's values alone; setZone sets both together.
void MailboxDriver::useProcessZone()
{
    MailboxFile file;
    if (file.load(_path)) {
        file.hasZone = false;
        file.store(_path);
    }
}

void MailboxDriver::setProfileId(const std::string& id)
{
    change([&](MailboxFile& file) { file.profileId = id; });
}

void MailboxDriver::setOffline(bool offline)
{
    change([&](MailboxFile& file) { file.offline = offline; });
}

void MailboxDriver::setFailAdvise(bool fail)
{
    change([&](MailboxFile& file) { file.failAdvise = fail; });
}

void MailboxDriver::setBusyAnswers(int count)
{
    change([&](MailboxFile& file) { file.busyAnswers = count; });
}

// Takes the properties as given: no times and no id property are added, so the caller passes those
// it needs. When a tag comes twice, the later value wins.
std::string MailboxDriver::addItem(int folder, const std::vector<PropValue>& props)
{
    MailboxFile file;
    if (!file.load(_path))
        return std::string();
    auto item = std::make_shared<MailboxItem>();
    item->entryId = file.newEntryId();
    item->folder = folder;
    for (const PropValue& value : props)
        item->props[value.tag] = value;
    file.items.push_back(item);
    return file.store(_path) ? item->entryId : std::string();
}

std::string MailboxDriver::addContact(const Contact& contact)
{
    const auto ids = addContacts({contact});
    return ids.empty() ? std::string() : ids.front();
}

// Like addAppointments, one load and store for the list, with either all ids or none.
std::vector<std::string> MailboxDriver::addContacts(const std::vector<Contact>& contacts)
{
    MailboxFile file;
    if (!file.load(_path))
        return {};
    std::vector<std::string> ids;
    for (const Contact& contact : contacts) {
        ids.push_back(file.newEntryId());
        file.items.push_back(contactOf(file, ids.back(), contact));
    }
    return file.store(_path) ? ids : std::vector<std::string>();
}

// A name already in the list gets the new address.
void MailboxDriver::addAddress(const std::string& name, const std::string& address)
{
    change([&](MailboxFile& file) { file.addressList[name] = address; });
}

void MailboxDriver::setCurrentUser(const std::string& text11, const std::string& text19)
{
    change([&](MailboxFile& file) {
        file.currentUser11 = text11;
        file.currentUser19 = text19;
    });
}

bool MailboxDriver::setUserProperty(const std::string& entryId, const std::string& name, const std::string& value)
{
    // Stays false when the file cannot be loaded, as change then does not call the edit, and when
    // no item has the id.
    bool found = false;
    change([&](MailboxFile& file) {
        if (auto item = file.edit(entryId)) {
            item->userProps[name] = value;
            found = true;
        }
    });
    return found;
}

void MailboxDriver::setFailSave(bool fail)
{
    change([&](MailboxFile& file) { file.failSave = fail; });
}

// The shared path of the simple setters. The edit runs once on a freshly loaded copy and must not
// keep the reference, which ends with this call.
void MailboxDriver::change(const std::function<void(MailboxFile&)>& edit)
{
    MailboxFile file;
    if (file.load(_path)) {
        edit(file);
        file.store(_path);
    }
}

// The layout is fixed at 48 bytes: three biases of 4, then twice a year of 2 followed by a date of
// 16. The year is thus written twice for each date, once on its own and once inside it. A negative
// bias becomes two's complement, so -60 gives C4 FF FF FF.
std::vector<uint8_t> MailboxDriver::zoneStruct(const TimeZoneInfo& zone)
{
    std::vector<uint8_t> out;
    put(out, static_cast<uint32_t>(zone.bias), 4);
    put(out, static_cast<uint32_t>(zone.standardBias), 4);
    put(out, static_cast<uint32_t>(zone.daylightBias), 4);
    put(out, zone.standardDate.year, 2);
    putSystemTime(out, zone.standardDate);
    put(out, zone.daylightDate.year, 2);
    putSystemTime(out, zone.daylightDate);
    return out;
}

}
