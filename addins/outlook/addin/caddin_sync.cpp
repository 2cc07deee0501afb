// The add-in object's audit and synchronisation: the weekly re-send of the
// recurring appointments, and the catch-up on every change since a time.
#include "addin/caddin.h"

#include "addin/synccontext.h"
#include "client/tcliruntimeaddin.h"
#include "data/itemlink.h"
#include "data/outlookappointment.h"
#include "data/outlookcontact.h"
#include "host/batches/neweventsbatch.h"
#include "host/load/outlookdata.h"

#include "link/base/tlock.h"

#include <cctype>
#include <cstdio>
#include <exception>

namespace wexmar {

std::string CAddin::SyncFilter(double since)
{
    // Always the C locale's month names: the mail client reads the text back.
    static const char* const kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                          "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    const std::tm t = DateMath::tmFromSeconds(DateMath::secondsFromOle(since));
    // Twelve-hour clock: hours 0 and 12 both become 12, and 13 becomes 1.
    const int hour = t.tm_hour % 12 == 0 ? 12 : t.tm_hour % 12;
    char date[64];
    // 14:05:40 on 3 March 2024 becomes "3 Mar 2024 2:05PM", and half past midnight becomes
    // "12:30AM". The seconds are dropped, so the filter reaches back to the start of the minute:
    // it may find an item a few seconds too old but misses none.
    std::snprintf(date, sizeof date, "%d %s %d %d:%02d%s", t.tm_mday, kMonths[t.tm_mon], t.tm_year + 1900, hour,
                  t.tm_min, t.tm_hour < 12 ? "AM" : "PM");
    return std::string("( [LastModificationTime] >= '") + date + "' ) Or ( [CreationTime] >= '" + date + "' )";
}

int32_t CAddin::AuditDB()
{
    const double last = GetLastAuditTime();
    // Read once, before the calendar is. The same value is stored at the end, so the next period
    // counts from the start of this audit and not from its finish.
    const double now = LocalNow(Clock());
    // In whole seconds: a last audit exactly one period ago is due.
    if (DateMath::secondsFromOle(last) + kAuditPeriodSeconds > DateMath::secondsFromOle(now))
        return S_OK_RESULT;
    LOG4CXX_INFO(_logger, "[Audit] start\n");
    // This return and the one for an unread calendar leave the stored time alone, so the audit
    // stays due.
    if (!_nameSpace) {
        LOG4CXX_ERROR(_logger, "Failed to retrieve Namespace object");
        return S_OK_RESULT;
    }
    OutlookData data(_logger, *_nameSpace, Clock());
    // Nothing was read: the next Hello tries again.
    if (!data.appointments()) {
        LOG4CXX_ERROR(_logger, "[Audit] the calendar could not be read\n");
        return S_OK_RESULT;
    }
    NewEventsBatch batch(NewEventsBatch::kCapacity, _logger, &client());
    for (const auto& entry : *data.appointments()) {
        // An exception from one appointment is logged and the loop goes on, so a single bad entry
        // does not keep the rest from being sent.
        try {
            batch.Add();
            MAPIAppointment* appointment = entry.second.get();
            if (appointment && appointment->IsRecurring())
                appointment->ConvertDirect(batch.list(), *_nameSpace);
        } catch (...) {
            LOG4CXX_ERROR(_logger, "error iterating over appointments in AuditDB");
        }
    }
    batch.Finish();
    SetLastAuditTime(now);
    // A session that found no last audit at log-on waited for a load that the
    // runtime, loaded before, never asks for: it follows the folders from now.
    SetupFolderEventHandlers();
    LOG4CXX_INFO(_logger, "[Audit] end\n");
    return S_OK_RESULT;
}

int32_t CAddin::SyncSinceDate(double since)
{
    // The context gets ReadDeletedContact as a callback, because opening a deleted contact by its
    // id needs this object's session and application.
    SyncContext context(_logger, since, Clock(), client(), [this](const std::string& id, TContact& record) {
        return ReadDeletedContact(id, record);
    });
    const std::string filter = SyncFilter(since);
    LOG4CXX_INFO(_logger, "[sync] start syncronizing since =" << filter);
    ForEachAppointment([&](OutlookAppointment& item) { context.OnAppointment(item); }, filter);
    ForEachContact([&](OutlookContact& item) { context.OnContact(item); }, filter);
    bool sent = context.Finish();
    // The call stands to the left of && so that it runs even when an earlier step failed. Written
    // as sent && ..., one failure would skip the deletions that follow; this way everything is
    // tried and sent is true only if all three succeeded.
    sent = context.SendDeletedContacts() && sent;
    sent = context.SendDeletedAppointments() && sent;
    LOG4CXX_INFO(_logger, "[sync] end syncronizing since date= " << filter);
    // The caller keeps the out-of-sync mark unless everything went through.
    return sent ? S_OK_RESULT : E_FAIL_RESULT;
}

// Holds the lock for the whole walk, the visits included. An exception from one visit skips that
// item; one from the search itself ends the walk. Both are logged and neither reaches the caller.
template <class Visit>
void CAddin::forEachItem(int folderNumber, const std::string& filter, Visit visit)
{
    TLockGuard guard(_lock);
    try {
        std::shared_ptr<ItemCollection> items = GetDefaultItems(folderNumber);
        if (!items)
            return;
        // FindNext continues the search begun by Find on the same collection object, so items has
        // to be kept for the whole loop and not fetched anew.
        for (std::shared_ptr<MailItem> item = items->Find(filter); item; item = items->FindNext()) {
            try {
                visit(item);
            } catch (...) {
                LOG4CXX_ERROR(_logger, "Failed to retrieve object\n");
            }
        }
    } catch (...) {
        LOG4CXX_ERROR(_logger, "unknown exception\n");
    }
}

// Calendar items without an appointment interface are passed over. The wrapper lives only for the
// one call, so a visitor must not keep a reference to it.
void CAddin::ForEachAppointment(const std::function<void(OutlookAppointment&)>& visitor, const std::string& filter)
{
    forEachItem(MailFolder::Calendar, filter, [&](const std::shared_ptr<MailItem>& item) {
        if (!item->AsAppointment())
            return;
        OutlookAppointment appointment(item, Clock(), &client());
        visitor(appointment);
    });
}

// A contacts folder can also hold other items, such as distribution lists, so the type is tested
// before wrapping. As with appointments, the wrapper is gone once the visitor returns.
void CAddin::ForEachContact(const std::function<void(OutlookContact&)>& visitor, const std::string& filter)
{
    forEachItem(MailFolder::Contacts, filter, [&](const std::shared_ptr<MailItem>& item) {
        if (item->ItemType() != MailItem::Contact || !_application)
            return;
        OutlookContact contact(*_application, item, &client());
        visitor(contact);
    });
}

bool CAddin::ReadDeletedContact(const std::string& id, TContact& record)
{
    // Stored in lower case; entry ids are read in either.
    std::string entryId = id;
    // toupper is undefined for negative values other than EOF, hence the cast to unsigned char
    // first.
    for (char& c : entryId)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    std::shared_ptr<MailItem> item = _nameSpace ? _nameSpace->GetItemFromID(entryId) : nullptr;
    // A null item means the contact is gone. The type is tested too, because an entry id may name
    // an item of another kind.
    if (!item || item->ItemType() != MailItem::Contact || !_application)
        return false;
    try {
        OutlookContact contact(*_application, item, &client());
        return contact.toXML(record);
    } catch (const std::exception& e) {
        LOG4CXX_ERROR(_logger, "Failed to read the deleted contact " << id << ": " << e.what());
        return false;
    }
}

bool CAddin::TakeCreatedAppointment(const std::string& globalObjectId)
{
    // For a set, erase returns 0 or 1, so the test and the removal are one step: a second call
    // with the same id gives false.
    return _createdAppointments.erase(globalObjectId) != 0;
}

}
