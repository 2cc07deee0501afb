#pragma once
#include "host/batches/modifiedcontactsbatch.h"
#include "host/batches/modifiedeventsbatch.h"
#include "host/batches/newcontactsbatch.h"
#include "host/batches/neweventsbatch.h"
#include "platform/hostclock.h"

#include "log/tlogger.h"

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
    SyncContext(const TLoggerPtr& logger, double since, HostClock& clock, TCliRuntimeAddin& client);

    void OnContact(OutlookContact& item);
    void OnAppointment(OutlookAppointment& item);
    // Sends what the four batches hold; true when everything went through.
    bool Finish();
    // Each list keeps exactly the ids whose deletion was not accepted; true
    // when none is left.
    bool SendDeletedContacts();
    bool SendDeletedAppointments();

    double since() const { return _since; }

private:
    template <class Batch>
    bool SendDeleted(int kind);

    TLoggerPtr _logger;
    double _since;
    // The earliest undelivered change is itself taken: its time is since.
    double _after;
    HostClock& _clock;
    TCliRuntimeAddin& _client;
    NewEventsBatch _newEvents;
    ModifiedEventsBatch _modifiedEvents;
    NewContactsBatch _newContacts;
    ModifiedContactsBatch _modifiedContacts;
};

}
