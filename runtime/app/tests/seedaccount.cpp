// Stores one account in the data folder given:
//   seedaccount <data folder> <e-mail> <password> [<ZorbelID> [<option>...]]
// With a ZorbelID the account is stored as signed in before: profile set,
// registered for 30 days, address validated and calendar initialised. The
// options:
//   renew       the registration ends within the hour, so the program renews
//               it first (and gets a certificate of its own peer)
//   nocalendar  the mail client's first upload is still to come
//   contact=<e-mail>,<SrcID>
//               a contact of the mail client's, as the add-in's upload stores
//               it; whether it is a user of the system the program finds out
//               itself. Its ContactID is printed
//   event=<EventID>,<start>,<end>,<B|T|F>,<summary>
//               one of the user's own calendar events (seconds since 1970)
#include "core/taccountmgr.h"
#include "core/tlocaluser.h"
#include "core/truntimeroot.h"
#include "p2p/tfreebusyfile.h"
#include "platform/tappdatafolder.h"
#include "tables/tcontacttable.h"
#include "tables/tfreebusytable.h"
#include "xml/tcalendarevent.h"
#include "xml/tcontact.h"

#include <cstdlib>
#include <ctime>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

namespace {
const char* const kUsage =
    "usage: seedaccount <data folder> <e-mail> <password> [<ZorbelID> [renew|nocalendar|"
    "contact=<e-mail>,<SrcID>|event=<EventID>,<start>,<end>,<B|T|F>,<summary>]...]";

// The comma-separated values after "<name>=", when the option has that name
// and that many values.
bool valuesOf(const std::string& option, const std::string& name, std::size_t count, std::vector<std::string>& values)
{
    const std::string prefix = name + "=";
    if (option.compare(0, prefix.size(), prefix) != 0)
        return false;
    std::istringstream in(option.substr(prefix.size()));
    values.clear();
    for (std::string value; std::getline(in, value, ',');)
        values.push_back(value);
    return values.size() == count;
}

bool addContact(const std::string& userId, const std::vector<std::string>& values)
{
    TContact contact;
    contact.firstName = values[0].substr(0, values[0].find('@'));
    contact.email.pri = values[0];
    contact.srcID.set(values[1]);
    const std::string contactId = TContactTable(userId).addContact(contact);
    if (contactId.empty())
        return false;
    std::cout << contactId << std::endl;
    return true;
}

bool addEvent(const std::string& userId, const std::vector<std::string>& values)
{
    TCalendarEventList events;
    events.resize(1);
    TCalendarEvent& event = events.at(0);
    event.eventID = values[0];
    event.srcID = values[0];
    event.contactID = TFreeBusyTable::kLocalContact;
    event.dtStart.set(TTimestamp(std::stoll(values[1]) * 1000000));
    event.dtEnd.set(TTimestamp(std::stoll(values[2]) * 1000000));
    int status = 0;
    while (status < BUSY_STATUS_COUNT && values[3] != BusyStatusString(status))
        ++status;
    if (status == BUSY_STATUS_COUNT)
        return false;
    event.busyStatus = static_cast<TBusyStatus>(status);
    event.summary.set(values[4]);
    TFreeBusyTable::DbEntries entries(userId, std::string());
    TSerialXML::save(entries, events);
    // The calendar's time stamp: what the user's peers compare their copies by.
    TFreeBusyFile(userId).setLastUpdate(TTimestamp().toString());
    return true;
}
}

int main(int argc, char** argv)
{
    if (argc < 4) {
        std::cerr << kUsage << std::endl;
        return 2;
    }
    bool renew = false;
    bool noCalendar = false;
    std::vector<std::vector<std::string>> contacts;
    std::vector<std::vector<std::string>> events;
    for (int i = 5; i < argc; ++i) {
        const std::string option = argv[i];
        std::vector<std::string> values;
        if (option == "renew")
            renew = true;
        else if (option == "nocalendar")
            noCalendar = true;
        else if (valuesOf(option, "contact", 2, values))
            contacts.push_back(values);
        else if (valuesOf(option, "event", 5, values))
            events.push_back(values);
        else {
            std::cerr << kUsage << std::endl;
            return 2;
        }
    }
    ::setenv(TAppDataFolder::kRootVariable, argv[1], 1);
    TRuntimeRoot& root = TRuntimeRoot::instance();
    TAccountMgr& accounts = root.getAccountMgr();
    TAccountXML account;
    account.pwd = argv[3];
    account.firstName = "Test";
    account.lastName = "User";
    account.email.pri = argv[2];
    std::string freeBusy;
    const std::string userId = accounts.newUserId();
    if (!accounts.addUser(userId, account, freeBusy))
        return 1;
    if (argc >= 5) {
        std::shared_ptr<TLocalUser> user = accounts.getUser(userId);
        user->setProfile(TProfileXML());
        TLocalUser::Authentication authentication;
        authentication.expirationInSeconds.set(static_cast<int32_t>(std::time(nullptr) + (renew ? 3600 : 30 * 86400)));
        user->setRegistered(argv[4], authentication);
        user->setEmailValidated(true);
        if (!noCalendar)
            user->setCalendarInitialized();
    }
    // The user's context opens its database.
    if ((!contacts.empty() || !events.empty()) && !root.getUserContext(userId))
        return 1;
    for (const std::vector<std::string>& contact : contacts)
        if (!addContact(userId, contact))
            return 1;
    for (const std::vector<std::string>& event : events)
        if (!addEvent(userId, event))
            return 1;
    return 0;
}
