/*
 * Stores, sends and withdraws a user's access requests to a contact. Adding one fills in both
 * parties, saves the request, marks the contact, writes a history entry and then starts a pending
 * action. The stored request is found again by user, direction and contact id, which is how
 * withdrawing removes it without having its content. Both verbs need a session user and a buddy
 * for the contact before they change anything.
 */
#include "uisvr/tsvrruntimeui_outgoingrequests.h"

#include "base/ttimestamp.h"
#include "command/tcommandstatus.h"
#include "core/truntimeroot.h"
#include "database/tpendingaction.h"
#include "tables/taccessrequesttable.h"
#include "tables/tcontacttable.h"
#include "tables/thistorytable.h"
#include "uisvr/tuipendingaction.h"
#include "uisvr/tuiverbcontext.h"
#include "xml/taccessrequest.h"
#include "xml/taccountxml.h"
#include "xml/tsentrequeststatus.h"
#include "xml/tcontact.h"

namespace {
const TLoggerPtr& requestLogger()
{
    static TLoggerPtr logger = getLogger("UI.SVR");
    return logger;
}

void setUser(TAccessRequest::User& user, const std::string& first, const std::string& last, const std::string& email)
{
    user.firstName = first;
    user.lastName = last;
    user.email = email;
}
}

void TSvrRuntimeUI::addOutgoingRequestVerbs(Catalog& catalog)
{
    // The route's method is handed to the verb, so the same class serves whichever method the
    // route was declared with.
    catalog.addVerb("RequestAddUpdate",
                    [](const Route& route) { return std::make_unique<RequestAddUpdate>(route.method); });
    catalog.addVerb("RequestDelete", [](const Route&) { return std::make_unique<RequestDelete>(); });
}

void TSvrRuntimeUI::RequestAddUpdate::fillParties(TAccessRequest& request, const TAccountXML& account,
                                                  const std::string& userId)
{
    // The sender is overwritten from the account, so a page cannot name somebody else as the one
    // who asks.
    setUser(request.from.value(), account.firstName.get(), account.lastName.get(), account.email.pri.get());
    // A posted time is kept. The field must be filled by the end of this method, because execute
    // copies it into the contact's sent status.
    if (request.requestBody.timestamp.get().empty())
        request.requestBody.timestamp = TTimestamp().toString(TTimestamp::RFC822);
    TContact contact;
    TXMLDoc row;
    // When the row does not load, contact stays empty and the "To" party is set to empty texts,
    // replacing what the page posted there.
    if (TContactTable::DbEntry(userId, 0, request.contactID.get()).load(row))
        TSerialXML::fromMessage(contact, row, "/Contact");
    setUser(request.to.value(), contact.firstName.get(), contact.lastName.get(), contact.email.pri.get());
}

int TSvrRuntimeUI::RequestAddUpdate::execute(Noun* noun, TRequest& request, TResponse&)
{
    const std::string userId = TUIVerbContext::sessionUser(noun);
    if (userId.empty())
        return StatusFail;
    TAccountXML account;
    TRuntimeRoot::instance().getAccountMgr().getAccount(userId, account);
    TAccessRequest posted;
    if (!request.hasBody(posted))
        return StatusBadRequest;
    request.getBody(&posted);
    const std::string contactId = posted.contactID.get();
    if (contactId.empty())
        return StatusBadRequest;

    // Looked up before the first write, so an unknown contact leaves neither a stored request nor
    // a history entry.
    std::unique_ptr<TIfBuddy> buddy = TUIVerbContext::buddy(userId, contactId);
    if (!buddy)
        return StatusFail;
    // Must run before the request is turned into a record: the stored row and the history entry
    // both take their names and time from posted.
    fillParties(posted, account, userId);
    LOG4CXX_DEBUG(requestLogger(), "outgoing request --adding request to mgr for " << posted.to.value().email.get());

    TXMLDoc record("");
    TSerialXML::toMessage(posted, record, "/");
    // If the request cannot be stored, the contact is not marked as sending, no history is written
    // and no action is started.
    if (!TAccessRequestTable::DbEntry(userId, TAccessRequest::OUTGOING, contactId).save(record))
        return StatusFail;
    buddy->setSentRequestStatus(TSentRequestStatus::SENDING, posted.requestBody.timestamp.get());
    buddy->saveIfDirty();

    THistoryTable::NewEntryXML entry(userId, HISTORY_ACCESS_REQUEST_SENT, contactId, posted);
    TXMLDoc history("");
    TSerialXML::toMessage(entry, history, "/");
    THistoryTable::DbEntry(userId).save(history);

    // The two actions take different ids: a network user is named by the Zorbel id, while the
    // query for anyone else starts from the contact id.
    if (buddy->isNetworkUser()) {
        LOG4CXX_DEBUG(requestLogger(), "outgoing request --marking pending" << "\n");
        TUIPendingAction::saveAndExecute(TPENDING_P2P_ACCESS_REQUEST, userId, buddy->getZorbelId());
    } else {
        TUIPendingAction::saveAndExecute(TPENDING_WEB_QUERY_USER, userId, contactId);
    }
    return StatusSuccess;
}

int TSvrRuntimeUI::RequestDelete::execute(Noun* noun, TRequest&, TResponse&)
{
    const std::string contactId = TUIVerbContext::itemId(noun);
    const std::string userId = TUIVerbContext::sessionUser(noun);
    if (userId.empty())
        return StatusFail;
    std::unique_ptr<TIfBuddy> buddy = TUIVerbContext::buddy(userId, contactId);
    if (!buddy)
        return StatusFail;
    // The result is not looked at, so the contact's mark is cleared even when there was no stored
    // request to remove.
    TAccessRequestTable::DbEntry(userId, TAccessRequest::OUTGOING, contactId).remove();
    // The stored status too: a page reading the contact again must not see
    // the withdrawn request as still being sent.
    buddy->clearSentRequest();
    buddy->saveIfDirty();
    // Only save is called here, where adding a request calls saveAndExecute with the same type and
    // id. A contact outside the network gets no action on withdrawal.
    if (buddy->isNetworkUser())
        TUIPendingAction::save(TPENDING_P2P_ACCESS_REQUEST, userId, buddy->getZorbelId());
    return StatusSuccess;
}
