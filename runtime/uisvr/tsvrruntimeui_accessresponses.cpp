/*
 * Carries out the verbs for access levels, access requests and contact windows. A verb typically
 * takes the user from the session and the contact from the path, checks the body, changes the
 * tables or the buddy, and records history. Messages for the other party are saved as pending
 * actions, so they are stored before they are sent. The observer at the end runs after a request
 * has been read and updates the viewed state, the task machine and the taskbar.
 */
#include "uisvr/tsvrruntimeui_accessresponses.h"

#include "base/ttimings.h"
#include "command/tcommandstatus.h"
#include "core/truntimeroot.h"
#include "core/ttaskbarclient.h"
#include "core/ttaskfsm.h"
#include "database/tpendingaction.h"
#include "tables/taccessrequesttable.h"
#include "tables/tcontacttable.h"
#include "tables/thistorytable.h"
#include "uisvr/tuipendingaction.h"
#include "uisvr/tuiverbcontext.h"
#include "xml/taccessrequest.h"
#include "xml/tcontactlist.h"
#include "xml/teventsxml.h"
#include "xml/tuicommandxml.h"

namespace {
const TLoggerPtr& accessLogger()
{
    static TLoggerPtr logger = getLogger("UI.SVR");
    return logger;
}

// Turns the typed entry into a document and stores it under the user's history; both access verbs
// below record their changes through it.
void addHistory(const std::string& userId, const THistoryTable::NewEntryXML& entry)
{
    TXMLDoc record("");
    TSerialXML::toMessage(entry, record, "/");
    THistoryTable::DbEntry(userId).save(record);
}
}

void TSvrRuntimeUI::addAccessResponseVerbs(Catalog& catalog)
{
    catalog.addVerb("GetEvents", [](const Route&) { return std::make_unique<GetEvents>(); });
    catalog.addVerb("SetLocalAccess", [](const Route&) { return std::make_unique<SetLocalAccess>(); });
    catalog.addVerb("ProfilePut", [](const Route&) { return std::make_unique<ProfilePut>(); });
    catalog.addVerb("DiscoverContact", [](const Route&) { return std::make_unique<DiscoverContact>(); });
    catalog.addVerb("InitContactWindowPost", [](const Route&) { return std::make_unique<InitContactWindowPost>(); });
    catalog.addVerb("ResponsePut", [](const Route&) { return std::make_unique<ResponsePut>(); });
    catalog.addObserver("IncomingRequestGetObserver",
                        [](const Route&) { return std::make_unique<IncomingRequestGetObserver>(); });
}

int TSvrRuntimeUI::GetEvents::execute(Noun* noun, TRequest&, TResponse& response)
{
    const std::string userId = TUIVerbContext::sessionUser(noun);
    if (userId.empty())
        return StatusFail;
    TEventsXML events;
    // Only the number of unviewed incoming requests is reported, so a page can poll cheaply;
    // IncomingRequestGetObserver is what lowers it.
    events.incomingRequests.set(TAccessRequestTable(userId, TAccessRequest::INCOMING).countUnviewed());
    response.setBody(events);
    return StatusSuccess;
}

int TSvrRuntimeUI::SetLocalAccess::execute(Noun* noun, TRequest& request, TResponse&)
{
    const std::string contactId = TUIVerbContext::itemId(noun);
    const std::string userId = TUIVerbContext::sessionUser(noun);
    if (userId.empty())
        return StatusFail;
    TAccessMsgBody::AccessLevel level("LocalAccess", nullptr);
    // Checked before reading, so that a missing level is refused and not taken for the default
    // value.
    if (!request.hasBody(level))
        return StatusBadRequest;
    request.getBody(&level);
    // The upper bound is exclusive: valid levels run from 0 to ACCESS_LEVEL_COUNT - 1.
    if (level.get() < 0 || level.get() >= ACCESS_LEVEL_COUNT)
        return StatusBadRequest;

    std::unique_ptr<TIfBuddy> buddy = TUIVerbContext::buddy(userId, contactId);
    if (!buddy)
        return StatusFail;
    // On false the verb still answers success, but writes no history and queues no notification.
    if (!buddy->setLocalAccess(level.get()))
        return StatusSuccess;
    addHistory(userId, THistoryTable::NewEntryXML(userId, HISTORY_LOCAL_ACCESS_CHANGE, contactId, level));
    // Sent by the route's observer once the account is connected.
    if (buddy->isNetworkUser())
        TUIPendingAction::save(TPENDING_P2P_ACCESS_NOTIF, userId, buddy->getZorbelId());
    return StatusSuccess;
}

int TSvrRuntimeUI::ProfilePut::execute(Noun* noun, TRequest&, TResponse&)
{
    TUIVerbContext::sessionUser(noun);
    return StatusSuccess;
}

int TSvrRuntimeUI::DiscoverContact::execute(Noun* noun, TRequest&, TResponse&)
{
    const std::string contactId = TUIVerbContext::itemId(noun);
    const std::string userId = TUIVerbContext::sessionUser(noun);
    if (userId.empty())
        return StatusFail;
    // The contact id is the item of the pending action, which is stored and started in one call;
    // success does not mean that the contact was found.
    TUIPendingAction::saveAndExecute(TPENDING_WEB_QUERY_USER, userId, contactId);
    return StatusSuccess;
}

int TSvrRuntimeUI::InitContactWindowPost::execute(Noun* noun, TRequest& request, TResponse&)
{
    TUIVerbContext::sessionUser(noun);
    TContactList contacts;
    request.getBody(&contacts);
    // An empty list has to be refused here, because at(0) below would throw.
    if (contacts.empty())
        return StatusFail;
    TRuntimeSeams& seams = TRuntimeRoot::instance().getSeams();
    // Whatever the wait gives, the command is queued for the add-in.
    seams.waitForAddin(TTimings::get(TTimings::AddinStartWait));
    // Only the first contact of the list is opened; further ones are ignored.
    seams.openContactWindow(contacts.at(0));
    return StatusSuccess;
}

int TSvrRuntimeUI::ResponsePut::execute(Noun* noun, TRequest& request, TResponse&)
{
    const std::string contactId = TUIVerbContext::itemId(noun);
    const std::string userId = TUIVerbContext::sessionUser(noun);
    if (userId.empty())
        return StatusFail;
    LOG4CXX_DEBUG(accessLogger(), "response  -- getting buddy" << "\n");
    // May be null when the requester is not a contact yet. That is no error here, unlike in
    // SetLocalAccess; the block further down can create the contact.
    std::unique_ptr<TIfBuddy> buddy = TUIVerbContext::buddy(userId, contactId);

    TAccessMsgBody::AccessResponse answer;
    if (!request.hasBody(answer))
        return StatusBadRequest;
    request.getBody(&answer);
    const int level = answer.accessLevel.get();
    if (level < 0 || level >= ACCESS_LEVEL_COUNT)
        return StatusBadRequest;
    TAccessRequestTable::DbEntry entry(userId, TAccessRequest::INCOMING, contactId);
    // The row is loaded before anything changes, since the name, email and network id are needed
    // after the request has been removed.
    TXMLDoc row("");
    if (!entry.exists() || !entry.load(row))
        return StatusFail;
    TAccessRequest incoming;
    TSerialXML::fromMessage(incoming, row, "/");
    // A reference into incoming, not into the table, so it stays valid after entry.remove().
    const TAccessRequest::User& from = incoming.from.value();
    const std::string zorbelId = incoming.zorbelID.isPresent() ? incoming.zorbelID.get() : std::string();

    // An orphan requester granted access becomes a contact.
    TContact added;
    bool contactAdded = false;
    // Refusing a stranger creates no contact: with ACCESS_NONE and no buddy the block is skipped,
    // and the request is still removed and answered.
    if (level != ACCESS_NONE && !buddy) {
        added.firstName = from.firstName.get();
        added.lastName = from.lastName.get();
        added.email.pri = from.email.get();
        LOG4CXX_DEBUG(accessLogger(), "adding orphan contact when accepting request " << from.email.get());
        const std::string newId = TContactTable(userId).addContact(added);
        // An empty id means that the contact was not stored; buddy then stays null and the add-in
        // is not told.
        if (!newId.empty()) {
            added.contactID.set(newId);
            contactAdded = true;
            // Looked up again under the new id, so that the access level set below lands on the
            // contact just made.
            buddy = TUIVerbContext::buddy(userId, newId);
            if (buddy && !zorbelId.empty())
                buddy->setDiscovered(zorbelId);
        }
    }

    entry.remove();
    // The pending mark is cleared together with setting the level, and one save writes both.
    if (buddy) {
        buddy->setLocalAccess(level);
        buddy->setRecvRequest(false);
        buddy->saveIfDirty();
    }
    // Written for refusals as well as grants, with the name and email from the request, so it does
    // not depend on a contact existing.
    addHistory(userId, THistoryTable::NewEntryXML(HISTORY_ACCESS_RESPONSE_SENT,
                                                  from.firstName.get() + " " + from.lastName.get(), from.email.get(),
                                                  answer));

    // The network id is the address of the answer. Without it the local changes above stand and
    // the verb still succeeds.
    if (zorbelId.empty()) {
        LOG4CXX_WARN(accessLogger(), "request of " << contactId << " carries no network id; response not sent");
    } else if (std::unique_ptr<TPendingAction> action =
                   TUIPendingAction::make(TPENDING_P2P_ACCESS_RESPONSE, userId, zorbelId)) {
        // The answer must be in the action before it is saved, and the save must come before
        // findByItemId(), which picks up the actions to run for this network id.
        action->setDataFromRecord(&answer);
        action->save();
        TPendingAction::executeAll(TPendingAction::findByItemId(userId, zorbelId));
    }
    // Only a contact created in this call is passed on, by now with its new id set.
    if (contactAdded)
        TRuntimeRoot::instance().getSeams().addContactToAddin(userId, added);
    return StatusSuccess;
}

void TSvrRuntimeUI::IncomingRequestGetObserver::after(Noun* noun, const std::string&, TRequest&, TResponse&)
{
    const std::string contactId = TUIVerbContext::itemId(noun);
    const std::string userId = TUIVerbContext::sessionUser(noun);
    // An empty id would mark every request viewed.
    if (userId.empty() || contactId.empty())
        return;
    TAccessRequestTable requests(userId, TAccessRequest::INCOMING);
    // Must come before the count below: with one unviewed request, marking it brings the count to
    // 0 and triggers the taskbar update.
    requests.markViewed(contactId);
    TRuntimeRoot& root = TRuntimeRoot::instance();
    // Null when the user has no task machine; the viewed mark stands either way.
    if (TTaskFsm* machine = root.getTaskFsm(userId))
        machine->postEvent(std::make_unique<TTaskFsm::TaskEvent>(TTaskFsm::EVENT_INCOMING_REQUEST_ACK));
    if (requests.countUnviewed() == 0)
        if (TTaskbarClient* client = root.getTaskbarClient(userId))
            client->sendRequest(std::unique_ptr<TRequest>(new TTaskbarClient::UIUpdateRequest(1, TUICommandXML())));
}
