#pragma once
#include "host/batches/modifiedcontactsbatch.h"
#include "host/batches/modifiedeventsbatch.h"
#include "host/batches/newcontactsbatch.h"
#include "host/batches/neweventsbatch.h"
#include "platform/hostclock.h"

#include "log/tloggerptr.h"

#include <functional>
#include <string>

namespace wexmar {

class OutlookAppointment;
class OutlookContact;
class TCliRuntimeAddin;

// One synchronisation: the items changed since a time go into batches of new
// and changed contacts and appointments, and the stored deletions follow.
// Lives for one call of the add-in's SyncSinceDate; the clock and the client
// must outlive it.
class SyncContext
{
public:
    // The contact record of a deleted contact's stored id, read from Deleted
    // Items; false when the item is no longer there.
    using DeletedContactReader = std::function<bool(const std::string& id, TContact& record)>;

    SyncContext(const TLoggerPtr& logger, double since, HostClock& clock, TCliRuntimeAddin& client,
                DeletedContactReader readDeleted = nullptr);

    void OnContact(OutlookContact& item);
    void OnAppointment(OutlookAppointment& item);
    // Sends what the four batches hold; true when everything went through.
    bool Finish();
    // Each list keeps exactly the ids whose deletion was not accepted; true
    // when none is left. A contact still in Deleted Items is deleted by its
    // addresses too: the runtime knows it by the id it had before it moved.
    bool SendDeletedContacts();
    bool SendDeletedAppointments();

    double since() const { return _since; }

private:
    // The ids the runtime did not accept go back to the list.
    template <class Batch>
    bool SendDeleted(int kind, const std::function<bool(const std::string& id)>& alsoAccepted);

    TLoggerPtr _logger;
    double _since;
    // The earliest undelivered change is itself taken: its time is since.
    double _after;
    HostClock& _clock;
    TCliRuntimeAddin& _client;
    DeletedContactReader _readDeleted;
    NewEventsBatch _newEvents;
    ModifiedEventsBatch _modifiedEvents;
    NewContactsBatch _newContacts;
    ModifiedContactsBatch _modifiedContacts;
};

}
