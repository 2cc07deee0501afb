/*
 * Runs the first full transfer of calendar and contacts to the runtime. InitializeDB takes the
 * add-in's lock, raises the running flag and fetches the session and client; LoadAndSend then
 * reads both folders into memory and sends the events before the contacts. A refused send ends the
 * load, while an exception on a single item is logged and the walk goes on.
 */
#include "host/load/initialload.h"

#include "host/batches/bulkcontactsbatch.h"
#include "host/batches/bulkeventsbatch.h"
#include "host/load/outlookdata.h"

#include "data/itemlink.h"

#include "link/base/tlock.h"

namespace wexmar {

std::atomic<bool> initialLoadRunning{false};

namespace {
// Clears the flag however the load ends, so that a failed load does not
// leave the folder sinks deaf until the next success.
struct RunningFlag
{
    RunningFlag() { initialLoadRunning.store(true); }
    ~RunningFlag() { initialLoadRunning.store(false); }
};

// Steps 5 onwards, with the NameSpace and the client in hand.
HResult LoadAndSend(InitialLoadOwner& owner, const TLoggerPtr& logger, Session& nameSpace, TCliRuntimeAddin& client)
{
    HostClock& clock = owner.Clock();
    // Taken once, so that all appointments are judged against the same moment.
    const double now = LocalNow(clock);
    OutlookData data(logger, nameSpace, clock);
    // Null maps mean a failed load. An empty folder gives an empty map and goes on.
    if (!data.appointments() || !data.contacts()) {
        LOG4CXX_ERROR(logger, "error initing MAPI");
        return E_FAIL_RESULT;
    }
    const int total = static_cast<int>(data.appointments()->size() + data.contacts()->size());
    BulkEventsBatch events(BulkEventsBatch::kCapacity, logger, total, &client);
    BulkContactsBatch contacts(BulkContactsBatch::kCapacity, logger, total, &client);

    for (const auto& entry : *data.appointments()) {
        try {
            // Called before the relevance check, so skipped appointments count towards progress
            // too. The total likewise counts map entries, not the events made from them.
            if (!events.Add())
                return E_FAIL_RESULT;
            MAPIAppointment* appointment = entry.second.get();
            if (appointment && appointment->IsRelevant(now))
                appointment->ConvertDirect(events.list(), nameSpace);
        } catch (...) {
            LOG4CXX_ERROR(logger, "caught exception initializing an appointment");
        }
    }
    if (!events.Finish())
        return E_FAIL_RESULT;

    for (const auto& entry : *data.contacts()) {
        try {
            if (!contacts.Add())
                return E_FAIL_RESULT;
            MAPIContact* contact = entry.second.get();
            if (contact && contact->HasValidEmail()) {
                TContact record;
                contact->ToRecord(record);
                contacts.list().addCopy(record);
            }
        } catch (...) {
            LOG4CXX_ERROR(logger, "caught exception initializing a contact");
        }
    }
    if (!contacts.Finish())
        return E_FAIL_RESULT;

    // Reached only after both Finish calls succeed, so a failed load neither installs the sinks
    // nor moves the audit time.
    owner.SetupFolderEventHandlers();
    owner.SetLastAuditTime(LocalNow(clock));
    return S_OK_RESULT;
}
}

HResult InitialLoad::InitializeDB(InitialLoadOwner& owner)
{
    TLockGuard guard(owner.Lock());
    const TLoggerPtr logger = owner.Logger();
    LOG4CXX_INFO(logger, "Initializing DB");
    // Declared after the guard and so destroyed before it: the flag is cleared while the lock is
    // still held.
    RunningFlag running;
    Session* nameSpace = owner.NameSpace();
    if (!nameSpace) {
        LOG4CXX_ERROR(logger, "The application gave no NameSpace");
        return E_FAIL_RESULT;
    }
    TCliRuntimeAddin* client = owner.RuntimeClient();
    if (!client) {
        LOG4CXX_ERROR(logger, "No client of the runtime");
        return E_FAIL_RESULT;
    }
    return LoadAndSend(owner, logger, *nameSpace, *client);
}

}
