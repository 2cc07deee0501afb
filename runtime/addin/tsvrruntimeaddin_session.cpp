/*
 * Answers the add-in's requests by handing the work to objects reached through TRuntimeRoot: the
 * session manager, the user's task state machine, the seams and the desktop shell's client. The
 * verbs keep no state of their own. Log-in and handshake ignore the noun; the other verbs take the
 * user from the session noun and answer success without acting when that id is empty. The state
 * machine ties the milestones together: the handshake greets only past INITIALIZING_CALENDAR, and
 * InitComplete posts the event that reports the upload done.
 */
#include "addin/tsvrruntimeaddin_session.h"

#include "addin/tsvrruntimeaddin_calendar.h"
#include "base/tstoprequest.h"
#include "base/ttimings.h"
#include "command/tcommandstatus.h"
#include "core/truntimeroot.h"
#include "core/ttaskbarclient.h"
#include "core/ttaskfsm.h"
#include "database/tpendingaction.h"
#include "log/tassert.h"
#include "tables/tcontacttable.h"
#include "tables/tfreebusytable.h"
#include "xml/tcontactlist.h"
#include "xml/tserialxml.h"
#include "xml/tloginxml.h"
#include "xml/tmeeting.h"


namespace {
// Group 1: the add-in markers, replayed at each synchronisation.
const int kAddinMarkerGroup = 1;
}

int TSvrRuntimeAddin::LoginPost::execute(Noun*, TRequest& request, TResponse& response)
{
    TLoginXML login;
    if (request.hasBody(login))
        request.getBody(&login, 0);
    // The session manager's status becomes the answer; a request without a login body still
    // reaches it, with the fields of a fresh TLoginXML.
    return TRuntimeRoot::instance().getSessionMgr().login(login.email.get(), login.pwd.get(), response);
}

int TSvrRuntimeAddin::HandshakePost::execute(Noun*, TRequest&, TResponse&)
{
    TRuntimeRoot& root = TRuntimeRoot::instance();
    if (!root.getAccountMgr().hasAccount())
        return StatusSuccess;
    const std::string userId = root.getAccountMgr().getDefaultUserId();
    // The test below relies on the order of the state numbers: INITIALIZING_CALENDAR and any state
    // numbered below it get no greeting, nor does a user without a machine.
    TTaskFsm* machine = root.getTaskFsm(userId);
    // Until the calendar's first upload is over, the machine itself asks
    // the add-in for it.
    if (!machine || machine->currentStateId() <= TTaskFsm::INITIALIZING_CALENDAR)
        return StatusSuccess;
    // The server's stop ends the wait, and the greeting with it.
    if (TStopRequest::pause(TTimings::get(TTimings::AddinHandshakeWait)))
        return StatusSuccess;
    TTaskFsm::environment()->addinHello(userId, machine->getCreationTime());
    return StatusSuccess;
}

int TSvrRuntimeAddin::InitComplete::execute(Noun* noun, TRequest&, TResponse&)
{
    const std::string userId = sessionNounOf(noun, logger()).getUserId();
    if (userId.empty())
        return StatusSuccess;
    CalendarEditBase::notifyCalendarUpdate(userId);
    // The counts serve the log line only: when countOwn returns false the line is left out, and
    // the machine still gets its event.
    int events = 0;
    int items = 0;
    if (TFreeBusyTable(userId).countOwn(events, items))
        LOG4CXX_INFO(logger(), "the mail client's calendar is read: " << events << " events from " << items
                     << " appointments, and " << TContactTable(userId).countFromMailClient() << " contacts");
    if (TTaskFsm* machine = TRuntimeRoot::instance().getTaskFsm(userId))
        machine->postEvent(std::make_unique<TTaskFsm::TaskEvent>(TTaskFsm::EVENT_CALENDAR_INIT_COMPLETE));
    return StatusSuccess;
}

int TSvrRuntimeAddin::SyncComplete::execute(Noun* noun, TRequest&, TResponse&)
{
    const std::string userId = sessionNounOf(noun, logger()).getUserId();
    if (userId.empty())
        return StatusSuccess;
    CalendarEditBase::notifyCalendarUpdate(userId);
    TContactList runtimeOnly;
    {
        // The block ends the table query before the first contact is sent, so it is not open while
        // the seams run; the contacts wait in runtimeOnly.
        TContactTable::DbEntries entries(userId, TContactTable::srcIdEmptyCondition().text());
        TSerialXML::load(entries, runtimeOnly);
    }
    TRuntimeSeams& seams = TRuntimeRoot::instance().getSeams();
    for (std::size_t i = 0; i < runtimeOnly.size(); ++i)
        seams.addContactToAddin(userId, runtimeOnly.at(i));
    const TPendingAction::List markers = TPendingAction::findByGroup(userId, kAddinMarkerGroup);
    LOG4CXX_INFO(logger(), "sending " << markers.size() << " missed events to add-in.");
    TPendingAction::executeAll(markers);
    return StatusSuccess;
}

int TSvrRuntimeAddin::ShowUICmd::execute(Noun* noun, TRequest&, TResponse&)
{
    const std::string userId = sessionNounOf(noun, logger()).getUserId();
    if (userId.empty())
        return StatusSuccess;
    if (TTaskbarClient* shell = TRuntimeRoot::instance().getTaskbarClient(userId))
        shell->sendRequest(std::make_unique<TTaskbarClient::ShowUIRequest>());
    return StatusSuccess;
}

int TSvrRuntimeAddin::CreateZorbelSpace::execute(Noun* noun, TRequest& request, TResponse&)
{
    SessionNoun& sNoun = sessionNounOf(noun, logger());
    TMeeting meeting;
    if (request.hasBody(meeting))
        request.getBody(&meeting, 0);
    const std::string userId = sNoun.getUserId();
    if (userId.empty())
        return StatusSuccess;
    // Without a body the shell gets a default-constructed meeting; without a shell client the
    // request is dropped and still answered with success.
    if (TTaskbarClient* shell = TRuntimeRoot::instance().getTaskbarClient(userId))
        shell->sendRequest(std::make_unique<TTaskbarClient::ZorbelSpaceRequest>(meeting));
    return StatusSuccess;
}
