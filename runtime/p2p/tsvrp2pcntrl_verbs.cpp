/*
 * Answers the control-plane requests about access levels, free/busy data and log uploads. Requests
 * tied to a contact run through CntrlVerb::execute, which identifies the sender, finds its
 * contact, calls the subclass's handle and only then applies buddy data carried by the request;
 * the free/busy and log verbs check the sender themselves. A granted level told by an offline
 * message is not stored: the handlers send a marker so that it is told again live. _sender and
 * _contactId belong to the running request, so handle and its helpers may rely on them only inside
 * execute.
 */
#include "p2p/tsvrp2pcntrl_verbs.h"

#include "command/tcommandstatus.h"
#include "core/tifbuddy.h"
#include "core/ttaskfsm.h"
#include "database/tpendingaction.h"
#include "p2p/tbuddygroup.h"
#include "p2p/tclip2pcntrl_markers.h"
#include "p2p/tfreebusyfile.h"
#include "p2p/tfreebusyxml.h"
#include "p2p/tifp2pcntrl_requests.h"
#include "p2p/tp2p.h"
#include "tables/taccessrequesttable.h"
#include "tables/tcontacttable.h"
#include "tables/thistorytable.h"
#include "webservice/twebservicehost.h"
#include "xml/tserialxml.h"

namespace {
void addHistory(const std::string& userId, const THistoryTable::NewEntryXML& entry)
{
    TXMLDoc record("");
    TSerialXML::toMessage(entry, record, "/");
    THistoryTable::DbEntry(userId).save(record);
}

template <class M>
void sendMarker(M marker)
{
    marker.saveAndExecute();
}

// Valid levels run from 0 to ACCESS_LEVEL_COUNT - 1; the count itself is refused. The handlers
// test this after getData has succeeded, because || stops at a failed read.
bool knownLevel(int level)
{
    return level >= 0 && level < ACCESS_LEVEL_COUNT;
}
}

// ---- CntrlVerb

std::string TSvrP2PCntrl::CntrlVerb::contactOfZid(const std::string& localUserId, const std::string& zid)
{
    // An empty id ends here without a table lookup, so a sender that has no network id matches no
    // contact.
    return zid.empty() ? std::string() : TContactTable(localUserId).findByZorbelId(zid);
}

// Looks by network id first and falls back to the address. For an address match buddyFound stays
// false, so execute passes handle a null buddy although contactId() is set.
std::string TSvrP2PCntrl::CntrlVerb::resolve(bool& buddyFound)
{
    buddyFound = false;
    std::string id = contactOfZid(userId(), _sender.zid);
    if (!id.empty()) {
        buddyFound = true;
        return id;
    }
    id = TContactTable(userId()).findByEmail(_sender.email);
    if (id.empty() || _sender.zid.empty())
        return id;
    // The address alone proves nothing: the service says whether the
    // contact is that network user, and its answer marks it.
    for (const auto& action : TPendingAction::findByItemId(userId(), id))
        if (action->getType() == TPENDING_WEB_QUERY_USER)
            return id;
    // A query already pending for this contact has returned above, so repeated messages do not
    // start a second one. make may give null; the contact id is returned either way.
    if (std::unique_ptr<TPendingAction> query = TPendingAction::make(TPENDING_WEB_QUERY_USER, userId(), id))
        query->saveAndExecute();
    return id;
}

int TSvrP2PCntrl::CntrlVerb::execute(Noun*, TRequest& request, TResponse& response)
{
    _sender = _server.sender(request);
    _contactId.clear();
    // A forged sender stops here, before a contact is looked up or changed.
    if (_sender.forged)
        return StatusUnauthorized;
    bool buddyFound = false;
    _contactId = resolve(buddyFound);
    LOG4CXX_DEBUG(logger(), "got msg from contact " << _contactId);
    std::unique_ptr<TIfBuddy> buddy = buddyFound ? _server.getBuddy(_contactId) : nullptr;
    // The contact was matched by network id but is not yet marked as a network user: it is marked
    // first, then the actions pending under that network id are run.
    if (buddy && !buddy->isNetworkUser()) {
        buddy->setDiscovered(_sender.zid);
        TPendingAction::executeAll(TPendingAction::findByItemId(userId(), _sender.zid));
    }
    const int status = handle(buddy.get(), request, response);
    // Written back first: the data goes only to a contact granting access
    // as stored once the verb has run.
    buddy.reset();
    // This runs whatever status handle gave, and handle's status is still the one returned.
    UserPipeRequest view(request);
    if (!_sender.offline && view.hasBuddyData())
        view.applyBuddyData(_server.binding(), userId());
    return status;
}

// ---- FreeBusySvr

int TSvrP2PCntrl::FreeBusySvr::execute(Noun*, TRequest& request, TResponse& response)
{
    const Sender sender = _server.sender(request);
    if (sender.forged)
        return StatusUnauthorized;
    // Nobody reads the answer to an offline request.
    if (sender.offline)
        return StatusSuccess;
    UserPipeRequest view(request);
    TSerialXML::String asked("ZorbelID");
    view.getData(asked);
    const std::string id = asked.get();
    LOG4CXX_DEBUG(logger(), "returning file for " << id);
    const std::string& userId = _server.localUserId();
    const std::string ownId = _server.binding().getZorbelIdOfUser(userId);
    // Without the first test, an empty asked id would equal an empty ownId and count as the user's
    // own.
    const bool own = !ownId.empty() && id == ownId;
    // No group is made for an id that is neither the user's nor a contact's.
    std::shared_ptr<TBuddyGroup> group;
    if (own || !CntrlVerb::contactOfZid(userId, id).empty())
        group = _server.binding().getLocalBuddyGroup(userId, id);
    // The file only shows that the group has data to give; the answer itself is filled from the
    // group further down.
    std::unique_ptr<TFreeBusyFile> file = group ? group->getFreeBusyFile() : nullptr;
    if (!file) {
        LOG4CXX_WARN(logger(), "error finding file for " << id);
        return StatusFail;
    }
    bool allowed = false;
    if (own) {
        // own implies a non-empty ownId, so a sender without an id cannot pass as the same user.
        // It then depends on the buddy, and a null buddy means refusal.
        std::unique_ptr<TIfBuddy> buddy = _server.getBuddy(CntrlVerb::contactOfZid(userId, sender.zid));
        allowed = sender.zid == ownId || (buddy && buddy->getLocalAccessLevel() != ACCESS_NONE);
    } else {
        // The empty id is ruled out before either comparison, and group cannot be null here
        // because a file was obtained from it.
        allowed = !sender.zid.empty() && (sender.zid == id || group->hasMember(sender.zid));
    }
    if (!allowed)
        return StatusUnauthorized;
    TFreeBusyXML data;
    if (!UserPipeRequest::fillBuddyData(*group, data)) {
        LOG4CXX_WARN(logger(), "error finding file for " << id);
        return StatusFail;
    }
    response.setBody(data);
    return StatusSuccess;
}

// ---- the access verbs

int TSvrP2PCntrl::AccessQueryVerb::handle(TIfBuddy* buddy, TRequest&, TResponse&)
{
    // The level is not put in the response: it goes out as a separate notification to the sender's
    // network id. A sender without a buddy gets success and no notification.
    if (buddy)
        sendMarker(TCliP2PCntrl::AccessNotificationMarker(userId(), sender().zid));
    return StatusSuccess;
}

int TSvrP2PCntrl::RemoteStatusPut::handle(TIfBuddy* buddy, TRequest& request, TResponse&)
{
    if (!buddy)
        return StatusSuccess;
    if (sender().offline) {
        // A level nobody vouches for: the sender tells it again, live.
        sendMarker(TCliP2PCntrl::AccessQueryMarker(userId(), sender().zid));
        return StatusSuccess;
    }
    TAccessMsgBody::AccessLevel level("RemoteAccess", nullptr);
    if (!UserPipeRequest(request).getData(level) || !knownLevel(level.get()))
        return StatusBadRequest;
    // Only a call that returns true is recorded, so the result of setRemoteAccess decides whether
    // the history grows.
    if (buddy->setRemoteAccess(level.get()))
        addHistory(userId(), THistoryTable::NewEntryXML(userId(), HISTORY_REMOTE_ACCESS_CHANGE, contactId(), level));
    return StatusSuccess;
}

int TSvrP2PCntrl::AccessResponseVerb::handle(TIfBuddy* buddy, TRequest& request, TResponse&)
{
    // The stored outgoing row guards against repeats: with no row, or a row that already holds an
    // answer, the verb reports success and changes neither level nor history.
    if (!buddy)
        return StatusFail;
    TAccessRequestTable::DbEntry entry(userId(), TAccessRequest::OUTGOING, contactId());
    if (sender().offline) {
        // Not taken from a message that names its own sender: the request
        // goes again, and the granting peer answers it live.
        if (entry.exists())
            sendMarker(TCliP2PCntrl::AccessRequestMarker(userId(), sender().zid));
        return StatusSuccess;
    }
    TAccessMsgBody::AccessResponse answer;
    if (!UserPipeRequest(request).getData(answer) || !knownLevel(answer.accessLevel.get()))
        return StatusBadRequest;
    TXMLDoc row("");
    if (!entry.exists() || !entry.load(row))
        return StatusSuccess;
    TAccessRequest outgoing;
    TSerialXML::fromMessage(outgoing, row, "/");
    if (outgoing.accessResponse.isPresent())
        return StatusSuccess;
    // Suppose level 2 was asked. An answer of 2 meets the request and its row is removed; an
    // answer of 1 keeps the row with the answer filled in, and a later answer then stops at the
    // isPresent test.
    if (outgoing.requestBody.accessLevel.get() == answer.accessLevel.get()) {
        entry.remove();
    } else {
        outgoing.accessResponse.value().copyFrom(answer);
        TXMLDoc changed("");
        TSerialXML::toMessage(outgoing, changed, "/");
        entry.save(changed);
    }
    addHistory(userId(), THistoryTable::NewEntryXML(userId(), HISTORY_ACCESS_RESPONSE_RECEIVED, contactId(), answer));
    buddy->clearSentRequest();
    buddy->setRemoteAccess(answer.accessLevel.get());
    return StatusSuccess;
}

int TSvrP2PCntrl::IncomingRequestVerb::handle(TIfBuddy* buddy, TRequest& request, TResponse&)
{
    // A sender without a contact is filed under its address. A later DELETE finds the row only if
    // the sender still resolves to the same key.
    std::string id = contactId().empty() ? sender().email : contactId();
    if (id.empty()) {
        LOG4CXX_WARN(logger(), "access request from " << sender().zid << " names no contact");
        return StatusBadRequest;
    }
    // A withdrawal is handled before the body is read, so it needs no valid request in it.
    if (getMethod() == "DELETE") {
        TAccessRequestTable::DbEntry entry(userId(), TAccessRequest::INCOMING, id);
        if (entry.exists())
            entry.remove();
        if (buddy)
            buddy->setRecvRequest(false);
        return StatusSuccess;
    }
    TAccessRequest asked;
    if (!UserPipeRequest(request).getData(asked) || !knownLevel(asked.requestBody.accessLevel.get()))
        return StatusBadRequest;
    // A contact the user added by its address alone learns its name here.
    if (buddy && asked.from.isPresent())
        TContactTable(userId()).nameIfUnnamed(contactId(), asked.from.value().firstName.get(),
                                              asked.from.value().lastName.get());
    // The level asked for is already granted, so it is confirmed without the user: no row, history
    // entry or event is made.
    if (buddy && buddy->getLocalAccessLevel() == asked.requestBody.accessLevel.get()) {
        answerAtOnce(*buddy);
        return StatusSuccess;
    }
    if (buddy)
        buddy->setRecvRequest(true);
    store(id, asked);
    return StatusSuccess;
}

void TSvrP2PCntrl::IncomingRequestVerb::answerAtOnce(TIfBuddy& buddy)
{
    TAccessMsgBody::AccessResponse answer;
    answer.accessLevel.set(static_cast<TAccessLevel>(buddy.getLocalAccessLevel()));
    answer.timestamp = TTimestamp().toString(TTimestamp::RFC822);
    sendMarker(TCliP2PCntrl::AccessResponseMarker(userId(), sender().zid, answer));
}

// The row is keyed by the contact id, so a request with a new timestamp is saved under the same
// key and marked as not viewed again.
void TSvrP2PCntrl::IncomingRequestVerb::store(const std::string& id, TAccessRequest& asked)
{
    TAccessRequestTable::DbEntry entry(userId(), TAccessRequest::INCOMING, id);
    TXMLDoc row("");
    if (entry.exists() && entry.load(row)) {
        TAccessRequest stored;
        TSerialXML::fromMessage(stored, row, "/");
        // Delivered twice (live, then offline): no second row, entry or event.
        if (stored.requestBody.timestamp.get() == asked.requestBody.timestamp.get())
            return;
    }
    asked.contactID = id;
    asked.userViewed.value().set(false);
    asked.zorbelID.value() = sender().zid;
    TXMLDoc record("");
    TSerialXML::toMessage(asked, record, "/");
    // History and event follow only a successful save, so neither announces a request that has no
    // row.
    if (!entry.save(record))
        return;
    const TAccessRequest::User& from = asked.from.value();
    addHistory(userId(), THistoryTable::NewEntryXML(HISTORY_ACCESS_REQUEST_RECEIVED,
                                                    from.firstName.get() + " " + from.lastName.get(),
                                                    from.email.get(), asked));
    // Changed only after the save: the row keeps the contact id, while the event's request carries
    // the sender's address and gets the contact id as a separate argument.
    asked.contactID = sender().email;
    if (std::shared_ptr<TWebServiceHost> host = TWebServiceHost::get())
        host->postEvent(userId(), std::make_unique<TTaskFsm::AccessRequestEvent>(id, asked));
}

// ---- GetLogsCmd

int TSvrP2PCntrl::GetLogsCmd::execute(Noun*, TRequest& request, TResponse&)
{
    const Sender sender = _server.sender(request);
    const std::string ownId = _server.binding().getZorbelIdOfUser(_server.localUserId());
    // The test for an empty ownId keeps a sender without an id from matching a user without one.
    if (sender.forged || sender.offline || !sender.verified || ownId.empty() || sender.zid != ownId) {
        LOG4CXX_WARN(logger(), "log files asked by " << sender.zid << "; refused");
        return StatusUnauthorized;
    }
    // The slot is taken after the sender check, so a refused sender does not use up the period.
    if (!_server.takeLogUploadSlot()) {
        LOG4CXX_WARN(logger(), "log files asked again within the period; refused");
        return StatusUnauthorized;
    }
    std::shared_ptr<TWebServiceHost> host = TWebServiceHost::get();
    const std::string email = host ? host->getEmail(host->getDefaultUserId()) : std::string();
    _server.uploadLogs(email);
    return StatusSuccess;
}
