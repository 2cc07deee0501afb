/*
 * Supplies the defaults for subsystems that are not wired in: modules that start and do nothing, a
 * goodbye already over, and a calendar upload reported as complete. The two queue methods do more:
 * they build a pending action and pass it to one helper, which saves and runs it or logs that
 * there is none. Moved contacts end in the virtual addContactToAddin, so a subclass that overrides
 * only that one receives them too.
 */
#include "core/truntimeseams.h"

#include "core/truntimeroot.h"
#include "core/ttaskfsm.h"
#include "database/tpendingaction.h"
#include "log/tloggerptr.h"
#include "xml/tcontact.h"
#include "xml/tmeeting.h"

namespace {
const TLoggerPtr& seamLogger()
{
    static TLoggerPtr logger = getLogger("Zorbel.RT");
    return logger;
}

// Takes ownership of the action. A null one is logged with its type and item and then dropped, so
// callers may pass on the result of make unchecked.
void storeAndRun(std::unique_ptr<TPendingAction> action, int type, const std::string& itemId)
{
    if (!action) {
        LOG4CXX_ERROR(seamLogger(), "no " << TPendingAction::typeName(type) << " action for item \"" << itemId
                                          << "\"; the add-in is not told");
        return;
    }
    action->saveAndExecute();
}
}

// The contact must not be null. It is destroyed when this returns, so an addContactToAddin
// override that works on it later has to copy what it needs.
void TRuntimeSeams::moveContactToAddin(const std::string& userId, std::unique_ptr<TContact> contact)
{
    addContactToAddin(userId, *contact);
}

void TRuntimeSeams::moveContactsToAddin(const std::string& userId, std::vector<std::unique_ptr<TContact>> contacts)
{
    for (std::unique_ptr<TContact>& contact : contacts)
        moveContactToAddin(userId, std::move(contact));
}

// The promise is fulfilled before its future is handed out, so a wait on it returns at once; the
// future's shared state outlives the local promise.
std::shared_future<void> TRuntimeSeams::shutdownAddinLink()
{
    std::promise<void> none;
    none.set_value();
    return none.get_future().share();
}

std::shared_ptr<TModule> TRuntimeSeams::makePeerBinding()
{
    return std::make_shared<TStandInModule>("tp2p");
}

std::shared_ptr<TModule> TRuntimeSeams::makeAddinServer()
{
    return std::make_shared<TStandInModule>("ADDIN");
}

std::shared_ptr<TModule> TRuntimeSeams::makeUiServer()
{
    return std::make_shared<TStandInModule>("UI");
}

std::shared_ptr<TModule> TRuntimeSeams::makeWebClient()
{
    return std::make_shared<TStandInModule>("WEB");
}

std::shared_ptr<TModule> TRuntimeSeams::makeFreeBusyServer(TUserContext&)
{
    return std::make_shared<TStandInModule>("FreeBusy");
}

// The time goes unused here. When the user can have no context, getTaskFsm gives null and no event
// is posted.
void TRuntimeSeams::synchronizeAddin(const std::string& userId, const TTimestamp&)
{
    if (TTaskFsm* machine = TRuntimeRoot::instance().getTaskFsm(userId))
        machine->postEvent(std::unique_ptr<TTaskFsm::TaskEvent>(
            new TTaskFsm::TaskEvent(TTaskFsm::EVENT_CALENDAR_INIT_COMPLETE)));
}

void TRuntimeSeams::queueRemoteStatusChange(const std::string& userId, const std::string& srcId,
                                            const std::string& url)
{
    storeAndRun(TPendingAction::make(TPENDING_ADDIN_REMOTE_ACCESS_CHANGE, userId, srcId, url),
                TPENDING_ADDIN_REMOTE_ACCESS_CHANGE, srcId);
}

void TRuntimeSeams::queueAddCalendarEvent(const std::string& userId, const TMeeting& meeting)
{
    const std::string eventId = meeting.eventID.get();
    std::unique_ptr<TPendingAction> action = TPendingAction::make(TPENDING_ADDIN_ADD_CALENDAR_EVENT, userId, eventId);
    // The meeting's data must be in the action before storeAndRun saves it. A null action skips
    // this step and is reported there.
    if (action)
        action->setDataFromRecord(&meeting);
    storeAndRun(std::move(action), TPENDING_ADDIN_ADD_CALENDAR_EVENT, eventId);
}
