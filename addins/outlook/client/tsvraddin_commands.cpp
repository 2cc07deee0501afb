/*
 * Answers the commands posted to the add-in. Those with a record read it from the request, hand an
 * add-in operation to run() and answer with a status. SynchronizeContactsPost and HelloPost bring
 * the data up to date and keep the request's timestamp once done, so that a repeat is answered
 * without work. HelloPost marks the client up, GoodbyePost marks it down.
 */
#include "client/tsvraddin_commands.h"

#include "client/tcliruntimeaddin.h"
#include "link/base/tstatus.h"

namespace wexmar {

void TSvrAddin::Command::readBody(TXMLDoc& request, TSerialXML::Leaf& record)
{
    TSerialXML::fromMessage(record, request, std::string("/TMsg/*[1]/") + record.name());
}

int32_t TSvrAddin::Command::readTimestamp(TXMLDoc& request)
{
    TSerialXML::DateAndTime timestamp("Timestamp");
    readBody(request, timestamp);
    return timestamp.get();
}

int32_t TSvrAddin::BookMeetingPost::execute(TXMLDoc& request, TResponse&)
{
    // The result is dropped: the answer is STATUS_OK whatever BookMeeting returns.
    runWith(request, &TAddinOperations::BookMeeting);
    return STATUS_OK;
}

int32_t TSvrAddin::SynchronizeContactsPost::execute(TXMLDoc& request, TResponse&)
{
    try {
        const int32_t timestamp = readTimestamp(request);
        if (timestamp == _lastTimestamp)
            return STATUS_OK;
        // The next request logs in afresh.
        client().markUp();
        client().clearSessionId();
        // Any result but 0, or an exception, leaves _lastTimestamp as it was, so the same request
        // sent again starts over.
        if (run([&] { return addin().InitializeDB(); }) == 0) {
            client().initComplete();
            _lastTimestamp = timestamp;
        }
    } catch (const std::exception& e) {
        LOG4CXX_ERROR(logger(), "SynchronizeContacts failed: " << e.what());
    }
    return STATUS_OK;
}

int32_t TSvrAddin::ContactPost::execute(TXMLDoc& request, TResponse&)
{
    return runWith(request, &TAddinOperations::AddContact) < 0 ? failureStatus(409) : STATUS_OK;
}

int32_t TSvrAddin::CalendarEventPost::execute(TXMLDoc& request, TResponse&)
{
    return runWith(request, &TAddinOperations::AddCalendarEvent) < 0 ? failureStatus(500) : STATUS_OK;
}

int32_t TSvrAddin::HelloPost::execute(TXMLDoc& request, TResponse&)
{
    const int32_t timestamp = readTimestamp(request);
    // A known stamp is not enough: with the runtime not up, the audit and sync run again.
    if (timestamp == _lastTimestamp && client().isRuntimeUp())
        return STATUS_OK;
    client().markUp();
    // Read before the audit stamps a new one.
    double lastAudit = 0;
    // A stopped wait ran nothing: the next Hello tries again.
    if (run([&] {
            lastAudit = addin().GetLastAuditTime();
            return addin().AuditDB();
        }) == WindowExecutionContext::kStopped)
        return STATUS_OK;
    bool caughtUp = true;
    if (client().isOutOfSync()) {
        // Without a stored time the changes since the last audit go again.
        double since = client().itemLastModTime();
        if (since == 0)
            since = lastAudit;
        const int32_t synced = run([&] { return addin().SyncSinceDate(since); });
        // Leaves before syncComplete and the new stamp, so the next Hello repeats the audit as
        // well.
        if (synced == WindowExecutionContext::kStopped)
            return STATUS_OK;
        caughtUp = synced == 0;
    }
    // A sync that ran but failed is passed on as false, and the stamp is kept all the same.
    client().syncComplete(caughtUp);
    _lastTimestamp = timestamp;
    return STATUS_OK;
}

int32_t TSvrAddin::GoodbyePost::execute(TXMLDoc&, TResponse&)
{
    client().markDown();
    return STATUS_OK;
}

int32_t TSvrAddin::SetFreeBusyPost::execute(TXMLDoc& request, TResponse&)
{
    runWith(request, &TAddinOperations::SetFreeBusy);
    return STATUS_OK;
}

int32_t TSvrAddin::HandshakePost::execute(TXMLDoc&, TResponse&)
{
    return STATUS_OK;
}

int32_t TSvrAddin::OpenContactWindowPost::execute(TXMLDoc& request, TResponse&)
{
    runWith(request, &TAddinOperations::OpenContactWindow);
    return STATUS_OK;
}

}
