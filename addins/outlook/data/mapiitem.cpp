/*
 * Reads the ids and times of a contents table row into the item's fields. The columns are all
 * looked up before a field is changed, and only a missing entry id stops the read; other gaps
 * leave a zero date or an empty string.
 */
#include "data/mapiitem.h"

#include "host/utilities.h"
#include "platform/datemath.h"

namespace wexmar {

namespace {
// Gives 0 for a missing value, a value of another type or a zero time, so such a date never counts
// as newer than a positive one.
double dateOf(const PropValue* time)
{
    if (!time || propType(time->tag) != PT_SYSTIME || time->number == 0)
        return 0;
    return DateMath::oleFromSeconds(DateMath::secondsFromFileTime(static_cast<FileTime>(time->number)));
}

std::string hexOf(const PropValue* value)
{
    return value ? Utilities::BytesToHex(value->bytes.data(), value->bytes.size()) : std::string();
}
}

const PropValue* MAPIItem::GetProperty(const ContentsTable::Row& row, uint32_t tag, bool warn,
                                       const std::string& name)
{
    const PropValue* value = Utilities::GetRowProperty(row, tag);
    if (!value && warn)
        LOG4CXX_WARN(_logger, "Error retrieving property: " << name << " tag =" << tag);
    return value;
}

HResult MAPIItem::FromRow(const ContentsTable::Row& row)
{
    const PropValue* created = GetProperty(row, PR_CREATION_TIME, false, "");
    if (!created)
        LOG4CXX_ERROR(_logger, "Utilities::GetRowProperty(row, PR_CREATION_TIME) failed");
    const PropValue* entry = GetProperty(row, PR_ENTRYID, false, "");
    // Needed even when the row also has a long-term id, which would be used instead. Returning
    // here leaves the fields as they were.
    if (!entry) {
        LOG4CXX_ERROR(_logger, "Utilities::GetRowProperty(row, PR_ENTRYID) failed");
        return E_FAIL_RESULT;
    }
    const PropValue* longTerm = GetProperty(row, PR_LONGTERM_ENTRYID_FROM_TABLE, false, "");
    const PropValue* instance = GetProperty(row, PR_INSTANCE_KEY, false, "");
    if (!instance)
        LOG4CXX_ERROR(_logger, "Utilities::GetRowProperty(row, PR_INSTANCE_KEY) failed");
    const PropValue* modified = GetProperty(row, PR_LAST_MODIFICATION_TIME, false, "");
    if (!modified)
        LOG4CXX_ERROR(_logger, "Utilities::GetRowProperty(row, PR_LAST_MODIFICATION_TIME) failed");
    // A zero tag means there is no column to ask for; the unique id then ends up empty.
    const PropValue* unique = _tags.zorbelId ? GetProperty(row, _tags.zorbelId, false, "") : nullptr;
    if (!_tags.zorbelId)
        LOG4CXX_INFO(_logger, "Utilities::GetRowProperty(row, unique Id PropertyId) failed");

    _creationTime = dateOf(created);
    // In MAPI a short-term entry id may hold only for the current session, while a long-term one
    // can be kept, so the long-term one wins.
    if (longTerm) {
        LOG4CXX_INFO(_logger, "Using long-term entry ID.");
        _entryId = hexOf(longTerm);
    } else {
        LOG4CXX_INFO(_logger, "Using regular entry ID.");
        _entryId = hexOf(entry);
    }
    LOG4CXX_INFO(_logger, "Got entry id: " << _entryId);
    _instanceKey = hexOf(instance);
    _modificationTime = dateOf(modified);
    _uniqueId = unique ? unique->text : std::string();
    return S_OK_RESULT;
}

}
