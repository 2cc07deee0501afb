/*
 * Loads the Calendar and Contacts folders into two maps at construction. Load works in a fixed
 * order: folders, contents tables, property tags, columns, then rows, since each stage uses what
 * the one before it produced. A failing stage logs its reason and returns false, and the
 * constructor then clears whatever was built, so callers can test the maps for null.
 */
#include "host/load/outlookdata.h"

namespace wexmar {

OutlookData::OutlookData(const TLoggerPtr& logger, Session& nameSpace, HostClock& clock)
    : _logger(logger), _nameSpace(nameSpace), _clock(clock)
{
    // A failure while rows are being read leaves maps already made and perhaps partly filled, so
    // they have to be dropped here.
    if (!Load())
        Clear();
}

OutlookData::~OutlookData()
{
    Clear();
}

void OutlookData::Clear()
{
    if (_appointments) {
        MapClear(_appointments.get());
        _appointments.reset();
    }
    if (_contacts) {
        MapClear(_contacts.get());
        _contacts.reset();
    }
}

// A null map is reported as a failure, which the refresh passes on before it touches the table.
// Clearing destroys the items, as the map owns them.
HResult OutlookData::MapClear(AppointmentMap* map)
{
    if (!map)
        return E_FAIL_RESULT;
    map->clear();
    return S_OK_RESULT;
}

HResult OutlookData::MapClear(ContactMap* map)
{
    if (!map)
        return E_FAIL_RESULT;
    map->clear();
    return S_OK_RESULT;
}

bool OutlookData::Load()
{
    _tags = PropertyTagSet();
    std::shared_ptr<MailFolder> calendarFolder, contactsFolder;
    // Anything other than S_OK_RESULT counts as failure here, including success codes that carry a
    // warning.
    if (GetMAPIFolderForDefaultFolder(MailFolder::Calendar, calendarFolder) != S_OK_RESULT) {
        LOG4CXX_ERROR(_logger, "GetMAPIFolderForDefaultFolder failed [Calendar]");
        return false;
    }
    if (GetMAPIFolderForDefaultFolder(MailFolder::Contacts, contactsFolder) != S_OK_RESULT) {
        LOG4CXX_ERROR(_logger, "GetMAPIFolderForDefaultFolder failed [Contacts]");
        return false;
    }
    std::shared_ptr<ContentsTable> calendar, contacts;
    if (GetMAPITableForMAPIFolder(*calendarFolder, calendar) != S_OK_RESULT) {
        LOG4CXX_ERROR(_logger, "GetMAPITableForMAPIFolder failed [Calendar]");
        return false;
    }
    if (GetMAPITableForMAPIFolder(*contactsFolder, contacts) != S_OK_RESULT) {
        LOG4CXX_ERROR(_logger, "GetMAPITableForMAPIFolder failed [Contacts]");
        return false;
    }
    // The counts serve the log line alone and stay 0 if a call fails; the number of items comes
    // from the maps.
    uint32_t appointmentCount = 0, contactCount = 0;
    calendar->GetRowCount(appointmentCount);
    contacts->GetRowCount(contactCount);
    LOG4CXX_INFO(_logger, "Loaded " << appointmentCount << " appointments and " << contactCount << " contacts.");

    // The same name is looked up in each folder separately, since a named property's tag need not
    // be the same in both.
    uint32_t calendarZorbelId = 0, contactsZorbelId = 0;
    HResult result = GetPropertyIDForName(calendarFolder->Properties(), "ZorbelID", calendarZorbelId);
    if (result != S_OK_RESULT) {
        LOG4CXX_ERROR(_logger, "GetPropertyIDForName failed [Calendar]: " << result);
        return false;
    }
    result = GetPropertyIDForName(contactsFolder->Properties(), "ZorbelID", contactsZorbelId);
    if (result != S_OK_RESULT) {
        LOG4CXX_ERROR(_logger, "GetPropertyIDForName failed [Contacts]: " << result);
        return false;
    }
    LoadNamedPropertyTags(*calendarFolder, *contactsFolder);
    // The shared tags keep the calendar's value; the contacts' value goes straight to
    // PrepareTables.
    _tags.zorbelId = calendarZorbelId;
    if (!PrepareTables(*calendar, *contacts, contactsZorbelId))
        return false;

    // Made only once the tables are ready, so an earlier failure leaves both null.
    _appointments = std::make_unique<AppointmentMap>();
    _contacts = std::make_unique<ContactMap>();
    LOG4CXX_INFO(_logger, "Processing appointments.");
    if (CalendarRefreshAll(_appointments.get(), *calendar, calendarFolder) != S_OK_RESULT) {
        LOG4CXX_ERROR(_logger, "CalendarRefreshAll failed");
        return false;
    }
    LOG4CXX_INFO(_logger, "Processing contacts.");
    if (ContactsRefreshAll(_contacts.get(), *contacts) != S_OK_RESULT) {
        LOG4CXX_ERROR(_logger, "ContactsRefreshAll failed");
        return false;
    }
    LOG4CXX_INFO(_logger, "Finished retrieving Outlook data.");
    return true;
}

}
