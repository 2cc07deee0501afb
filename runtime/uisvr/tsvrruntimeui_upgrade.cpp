/*
 * Answers the pages' questions about progress, the loaded calendar and upgrades, and passes the
 * user's upgrade choice on. Progress and choice go through the session user's task state machine,
 * the calendar counts come straight from that user's tables, and the upgrade information comes
 * from the account manager without looking at the session. The verbs that need a user get it from
 * TUIVerbContext::sessionUser, which gives "" when there is no user or no context for it.
 */
#include "uisvr/tsvrruntimeui_upgrade.h"

#include "command/tcommandstatus.h"
#include "common/tversion.h"
#include "core/ttaskfsm.h"
#include "core/truntimeroot.h"
#include "tables/tcontacttable.h"
#include "tables/tfreebusytable.h"
#include "uisvr/tuiverbcontext.h"
#include "xml/ttaskprogressxml.h"
#include "xml/tupgradeinfoxml.h"
#include "xml/tuserupgraderesponsexml.h"

void TSvrRuntimeUI::addUpgradeVerbs(Catalog& catalog)
{
    catalog.addVerb("GetStateProgress", [](const Route&) { return std::make_unique<GetStateProgress>(); });
    catalog.addVerb("CalendarReadGet", [](const Route&) { return std::make_unique<CalendarReadGet>(); });
    catalog.addVerb("GetUpgradeInfo", [](const Route&) { return std::make_unique<GetUpgradeInfo>(); });
    catalog.addVerb("UpgradeChoicePost", [](const Route&) { return std::make_unique<UpgradeChoicePost>(); });
}

int TSvrRuntimeUI::GetStateProgress::execute(Noun* noun, TRequest&, TResponse& response)
{
    TTaskFsm* machine = TRuntimeRoot::instance().getTaskFsm(TUIVerbContext::sessionUser(noun));
    if (!machine)
        return StatusFail;
    TTaskProgressXML progress;
    progress.progress.set(machine->getProgress());
    progress.total.set(machine->getProgressTotal());
    progress.name = machine->getProgressLabel();
    response.setBody(progress);
    return StatusSuccess;
}

namespace {
class CalendarReadXML : public TSerialXML::Branch
{
public:
    // Has no parent because it is the root element of the reply; the counts attach themselves to
    // it through "this".
    CalendarReadXML() : Branch("CalendarRead", nullptr) {}
    TSerialXML::Int32 events{"Events", this};
    TSerialXML::Int32 appointments{"Appointments", this};
    TSerialXML::Int32 contacts{"Contacts", this};
};
}

int TSvrRuntimeUI::CalendarReadGet::execute(Noun* noun, TRequest&, TResponse& response)
{
    const std::string userId = TUIVerbContext::sessionUser(noun);
    // Tested here because the tables below are opened directly by user id, with no machine lookup
    // in between that could fail first.
    if (userId.empty())
        return StatusFail;
    int events = 0;
    int items = 0;
    // One call fills both counts, and a failed count fails the verb, so a page is not told "0
    // events" when the table could not be read.
    if (!TFreeBusyTable(userId).countOwn(events, items))
        return StatusFail;
    CalendarReadXML read;
    read.events.set(events);
    read.appointments.set(items);
    read.contacts.set(TContactTable(userId).countFromMailClient());
    response.setBody(read);
    return StatusSuccess;
}

int TSvrRuntimeUI::GetUpgradeInfo::execute(Noun*, TRequest&, TResponse& response)
{
    TUpgradeInfoXML stored;
    TRuntimeRoot::instance().getAccountMgr().getUpgradeInfo(stored);
    UIUpgradeInfoXML info;
    // The running version is taken from the program itself; the other three fields are copied from
    // the account manager's record.
    info.currentVersionID = TVersion().toString();
    info.currentWillExpire = stored.currentWillExpire;
    info.currentExpireDate = stored.currentExpireDate;
    info.newVersionID = stored.newVersionID;
    response.setBody(info);
    return StatusSuccess;
}

int TSvrRuntimeUI::UpgradeChoicePost::execute(Noun* noun, TRequest& request, TResponse&)
{
    TTaskFsm* machine = TRuntimeRoot::instance().getTaskFsm(TUIVerbContext::sessionUser(noun));
    if (!machine)
        return StatusFail;
    TUserUpgradeResponseXML choice;
    // Only the "now" field is read from the body; the rest of the choice keeps the values it was
    // constructed with.
    request.getBody(&choice.now, 0);
    // Success means that the answer was handed to the machine, not that an upgrade has begun.
    machine->postEvent(std::make_unique<TTaskFsm::UpgradeUserResponseEvent>(choice));
    return StatusSuccess;
}
