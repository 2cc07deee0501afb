/*
 * Resolves the property tags the Outlook load reads by, then sets up the calendar and contacts
 * tables to deliver those columns. Tags land in the shared _tags, so LoadNamedPropertyTags has to
 * run before PrepareTables, which reads them. A named property that can't be resolved leaves tag
 * 0, and optional tags are checked against the table before they are asked for. Refused columns
 * stop the preparation, while a failed restriction or sort of the contacts is logged and passed
 * over.
 */
#include "host/load/outlookdata.h"

#include "platform/propertysets.h"

#include <algorithm>

namespace wexmar {

HResult OutlookData::GetMAPIFolderForDefaultFolder(int number, std::shared_ptr<MailFolder>& folder)
{
    // A call can succeed and still leave the folder null; that becomes E_FAIL_RESULT, so
    // S_OK_RESULT means the folder is set.
    const HResult result = _nameSpace.GetDefaultFolder(number, folder);
    if (result != S_OK_RESULT || !folder) {
        LOG4CXX_ERROR(_logger, "m_spNameSpace->GetDefaultFolder");
        return result != S_OK_RESULT ? result : E_FAIL_RESULT;
    }
    return S_OK_RESULT;
}

HResult OutlookData::GetMAPITableForMAPIFolder(MailFolder& folder, std::shared_ptr<ContentsTable>& table)
{
    table = folder.GetContentsTable();
    if (!table) {
        LOG4CXX_ERROR(_logger, "mapiFolder->GetContentsTable failed");
        return E_FAIL_RESULT;
    }
    return S_OK_RESULT;
}

HResult OutlookData::GetPropertyIDForName(PropertyObject& folder, const std::string& name, uint32_t& tag)
{
    uint32_t found = 0;
    const HResult result = folder.namedTag(PropertySets::kPublicStrings, name, true, found);
    if (result != S_OK_RESULT) {
        LOG4CXX_ERROR(_logger, "GetIDsFromNames failed for " << name << ": " << result);
        return result;
    }
    // The upper 16 bits hold the property id and the lower 16 its type, so the type that came back
    // is replaced: 0x80120000 becomes 0x8012001E. On failure the caller's tag is left as it was.
    tag = (found & 0xffff0000u) | PT_STRING8;
    return S_OK_RESULT;
}

uint32_t OutlookData::GetPropertyTagForID(PropertyObject& folder, const PropertySet& set, uint32_t id, uint16_t type)
{
    uint32_t found = 0;
    if (folder.namedTag(set, id, false, found) != S_OK_RESULT) {
        LOG4CXX_INFO(_logger, "Failed to get property tag for ID " << id);
        // Zero stands for a failed lookup; LoadNamedPropertyTags stores it unchecked, and
        // AddColumnIfPresent leaves it out unless the table lists it.
        return 0;
    }
    return (found & 0xffff0000u) | type;
}

void OutlookData::LoadNamedPropertyTags(MailFolder& calendar, MailFolder& contacts)
{
    PropertyObject& onCalendar = calendar.Properties();
    // The three address ids lie 0x10 apart, so n = 2 asks for kEmail1Address + 0x20. They are
    // looked up on the contacts folder, the rest on the calendar.
    for (int n = 0; n < 3; ++n)
        _tags.email[n] = GetPropertyTagForID(contacts.Properties(), PropertySets::kAddress,
                                             PropertySets::kEmail1Address + 0x10 * n, PT_STRING8);
    const PropertySet& apt = PropertySets::kAppointment;
    _tags.startWhole = GetPropertyTagForID(onCalendar, apt, PropertySets::kStartWhole, PT_SYSTIME);
    _tags.endWhole = GetPropertyTagForID(onCalendar, apt, PropertySets::kEndWhole, PT_SYSTIME);
    _tags.recurrence = GetPropertyTagForID(onCalendar, apt, PropertySets::kRecurrence, PT_BINARY);
    _tags.recurring = GetPropertyTagForID(onCalendar, apt, PropertySets::kRecurring, PT_BOOLEAN);
    _tags.busyStatus = GetPropertyTagForID(onCalendar, apt, PropertySets::kBusyStatus, PT_LONG);
    _tags.globalObjectId =
        GetPropertyTagForID(onCalendar, PropertySets::kMeeting, PropertySets::kGlobalObjectId, PT_BINARY);
    _tags.timeZoneStruct = GetPropertyTagForID(onCalendar, apt, PropertySets::kTimeZoneStruct, PT_BINARY);
}

bool OutlookData::TableHasColumn(ContentsTable& table, uint32_t tag)
{
    std::vector<uint32_t> all;
    // A failed query counts as a missing column. The whole tag is compared below, so the same id
    // with another type is no match.
    if (table.QueryColumns(all) != S_OK_RESULT)
        return false;
    LOG4CXX_INFO(_logger, "Got " << all.size() << " properties");
    if (std::find(all.begin(), all.end(), tag) != all.end()) {
        LOG4CXX_INFO(_logger, "found property");
        return true;
    }
    LOG4CXX_INFO(_logger, "couldn't find property " << tag);
    return false;
}

bool OutlookData::AddColumnIfPresent(std::vector<uint32_t>& columns, uint32_t tag, ContentsTable& table)
{
    if (!TableHasColumn(table, tag))
        return false;
    columns.push_back(tag);
    return true;
}

bool OutlookData::PrepareTables(ContentsTable& calendar, ContentsTable& contacts, uint32_t contactsZorbelId)
{
    // These columns are requested whether or not the table lists them; _tags.zorbelId must already
    // be set, as LoadNamedPropertyTags doesn't fill it.
    std::vector<uint32_t> columns = {PR_ENTRYID,   PR_INSTANCE_KEY, PR_CREATION_TIME, PR_LAST_MODIFICATION_TIME,
                                     _tags.zorbelId, PR_SUBJECT_A,    PR_SUBJECT_W};
    // Optional columns go after the fixed seven, so a position past the seventh depends on what
    // the table has.
    for (uint32_t tag : {_tags.busyStatus, _tags.startWhole, _tags.endWhole, _tags.recurring, _tags.recurrence,
                         _tags.globalObjectId, PR_LONGTERM_ENTRYID_FROM_TABLE, _tags.timeZoneStruct})
        AddColumnIfPresent(columns, tag, calendar);
    LOG4CXX_INFO(_logger, "property ID for zorbel: " << _tags.zorbelId);
    LOG4CXX_INFO(_logger, "property ID for APT_BUSY_STATUS: " << _tags.busyStatus);
    LOG4CXX_INFO(_logger, "property ID for APT_START: " << _tags.startWhole);
    LOG4CXX_INFO(_logger, "property ID for APT_END: " << _tags.endWhole);
    LOG4CXX_INFO(_logger, "property ID for APT_ISRECURRING: " << _tags.recurring);
    LOG4CXX_INFO(_logger, "property ID for APT_RECURRENCE_STATE: " << _tags.recurrence);
    LOG4CXX_INFO(_logger, "property ID for APT_GLOBAL_OBJ_ID: " << _tags.globalObjectId);
    LOG4CXX_INFO(_logger, "property ID for APT_RECURRENCE_TZ: " << _tags.timeZoneStruct);
    HResult result = calendar.SetColumns(columns);
    if (result != S_OK_RESULT) {
        LOG4CXX_ERROR(_logger, "mapiTableCalendar->SetColumns failed: " << result);
        return false;
    }

    columns = {PR_SURNAME_A,    PR_GIVEN_NAME_A,  PR_SURNAME_W,
               PR_GIVEN_NAME_W, PR_ENTRYID,       PR_INSTANCE_KEY,
               PR_CREATION_TIME, PR_LAST_MODIFICATION_TIME, contactsZorbelId};
    for (uint32_t tag : {_tags.email[0], _tags.email[1], _tags.email[2], PR_LONGTERM_ENTRYID_FROM_TABLE})
        AddColumnIfPresent(columns, tag, contacts);
    LOG4CXX_INFO(_logger, "property ID for zorbel: " << contactsZorbelId);
    LOG4CXX_INFO(_logger, "property ID for EMAIL1_ADDRESS: " << _tags.email[0]);
    LOG4CXX_INFO(_logger, "property ID for EMAIL2_ADDRESS: " << _tags.email[1]);
    LOG4CXX_INFO(_logger, "property ID for EMAIL3_ADDRESS: " << _tags.email[2]);
    result = contacts.SetColumns(columns);
    if (result != S_OK_RESULT) {
        LOG4CXX_ERROR(_logger, "mapiTableContacts->SetColumns failed: " << result);
        return false;
    }
    // An earlier filter would hide contacts, but failing to lift it isn't fatal.
    result = contacts.Restrict();
    if (result != S_OK_RESULT)
        LOG4CXX_WARN(_logger, "Couldn't remove contact restrictions: " << result);
    SortContacts(contacts);
    return true;
}

void OutlookData::SortContacts(ContentsTable& contacts)
{
    HResult result = S_OK_RESULT;
    do {
        // The wait's result replaces the sort's. A wait that succeeds ends the loop without a
        // second SortTable call, one that is still busy sorts again, and one that fails drops to
        // the warning below.
        result = contacts.SortTable({PR_SURNAME_W, PR_GIVEN_NAME_W});
        if (result == MAPI_E_BUSY_RESULT)
            result = WaitForBusyTable(contacts);
    } while (result == MAPI_E_BUSY_RESULT);
    // Zero and positive results both count as success. After a negative one the table keeps its
    // default order and its status is logged for diagnosis.
    if (result >= 0)
        return;
    LOG4CXX_WARN(_logger, "m_mapiTableContacts->SortTable failed: " << result << " Using default sort.");
    uint32_t status = 0, type = 0;
    if (contacts.GetStatus(status, type) != S_OK_RESULT)
        LOG4CXX_WARN(_logger, "Failed to get contact table status");
    else
        LOG4CXX_INFO(_logger, "Status of contacts table is " << status << "; type is " << type);
}

}
