/*
 * Sets up the command link to the add-in and builds the requests that travel over it. The request
 * constructors here fix the path and the POST method and attach either the caller's XML object or
 * a small body filled on the spot.
 */
#include "addin/tifaddin.h"

#include "base/ttimestamp.h"
#include "common/truntimesettings.h"
#include "xml/tbuddysumxml.h"
#include "xml/tcontact.h"
#include "xml/tmeeting.h"
#include "xml/tserialxml_dateandtime.h"

namespace {
// Whole seconds since 1970, as the add-in reads a "Timestamp".
const int kSecondsFormat = 2;

// Shared by Hello and SynchronizeContacts, so both send their time under the same field name and
// in the same format.
void setStamp(TRequest& request, const TTimestamp& time)
{
    TSerialXML::DateAndTime field("Timestamp", nullptr, kSecondsFormat);
    field.set(time);
    request.setBody(field);
}
}

// Only the TCP port moves with the port offset: an offset of 10 turns 9550 into 9560, while the
// pipe's name stays as it is.
TIFAddinTransports::TIFAddinTransports()
    : answers(TRuntimeSettings::port(TIFAddin::AnswerPort), "addin"),
      commands(TIFAddin::kCommandPipe, 0)
{
}

// The transports' base is listed before TIfCommand, so both members exist when their addresses are
// passed on.
TIFAddin::TIFAddin() : TIfCommand("ADDIN", &answers, &commands, 0) {}

TIFAddin::~TIFAddin() = default;

TIFAddin::PopupMeeting::PopupMeeting(const TMeeting& meeting) : TRequest("/BookMeeting", "POST", &meeting) {}

TIFAddin::OpenContactWindow::OpenContactWindow(const TContact& contact)
    : TRequest("/OpenContactWindow", "POST", &contact)
{
}

TIFAddin::SetFreeBusy::SetFreeBusy(const std::string& srcId, const std::string& url) : TRequest("SetFreeBusy", "POST")
{
    TBuddySumXML summary;
    summary.contactID = srcId;
    // An empty url is set like any other, since it is how the address gets cleared.
    summary.freeBusyURL = url;
    setBody(summary);
}

TIFAddin::SynchronizeContacts::SynchronizeContacts(const TTimestamp& time) : TRequest("SynchronizeContacts", "POST")
{
    setStamp(*this, time);
}

TIFAddin::Hello::Hello(const TTimestamp& time) : TRequest("Hello", "POST")
{
    setStamp(*this, time);
}

TIFAddin::AddContact::AddContact(const TContact& contact) : TRequest("Contacts/AddIn", "POST", &contact) {}

TIFAddin::AddCalendarEvent::AddCalendarEvent(const TMeeting& meeting) : TRequest("CalendarEvent", "POST", &meeting)
{
}
