#pragma once
#include "data/mapiappointment.h"
#include "data/mapicontact.h"
#include "data/propertytagset.h"
#include "platform/application.h"
#include "platform/hostclock.h"

#include "log/tloggerptr.h"

#include <map>
#include <memory>
#include <string>
#include <vector>

namespace wexmar {

// The loader: reads the Calendar and Contacts default folders whole through
// their contents tables, fifty rows at a time, into appointments and
// contacts keyed by instance key. One per load; the session and the clock
// must outlive it.
class OutlookData
{
public:
    using AppointmentMap = std::map<std::string, std::unique_ptr<MAPIAppointment>>;
    using ContactMap = std::map<std::string, std::unique_ptr<MAPIContact>>;

    // Performs the whole load; afterwards both maps exist, or after a
    // failure (logged) neither does.
    OutlookData(const TLoggerPtr& logger, Session& nameSpace, HostClock& clock);
    ~OutlookData();
    OutlookData(const OutlookData&) = delete;
    OutlookData& operator=(const OutlookData&) = delete;

    AppointmentMap* appointments() const { return _appointments.get(); }
    ContactMap* contacts() const { return _contacts.get(); }
    const PropertyTagSet& tags() const { return _tags; }

    void Clear();
    static HResult MapClear(AppointmentMap* map);
    static HResult MapClear(ContactMap* map);

    HResult GetMAPIFolderForDefaultFolder(int number, std::shared_ptr<MailFolder>& folder);
    HResult GetMAPITableForMAPIFolder(MailFolder& folder, std::shared_ptr<ContentsTable>& table);
    // A string-named property of the public-strings set, made when missing.
    HResult GetPropertyIDForName(PropertyObject& folder, const std::string& name, uint32_t& tag);
    // A numbered named property, never made; 0 when the call fails.
    uint32_t GetPropertyTagForID(PropertyObject& folder, const PropertySet& set, uint32_t id, uint16_t type);
    void LoadNamedPropertyTags(MailFolder& calendar, MailFolder& contacts);
    bool TableHasColumn(ContentsTable& table, uint32_t tag);
    bool AddColumnIfPresent(std::vector<uint32_t>& columns, uint32_t tag, ContentsTable& table);

    HResult CalendarRefreshAll(AppointmentMap* map, ContentsTable& table, std::shared_ptr<MailFolder> folder);
    HResult ContactsRefreshAll(ContactMap* map, ContentsTable& table);

private:
    bool Load();
    // Steps 7 to 14 of the load: columns of both tables, the contacts' sort.
    bool PrepareTables(ContentsTable& calendar, ContentsTable& contacts, uint32_t contactsZorbelId);
    void SortContacts(ContentsTable& contacts);
    // Reads every row of the table; read makes an item of one row.
    template <class Map, class Read>
    HResult RefreshAll(Map* map, ContentsTable& table, Read read);
    // Waits for a busy table; the wait's result.
    HResult WaitForBusyTable(ContentsTable& table);

    TLoggerPtr _logger;
    Session& _nameSpace;
    HostClock& _clock;
    PropertyTagSet _tags;
    std::unique_ptr<AppointmentMap> _appointments;
    std::unique_ptr<ContactMap> _contacts;
};

}
