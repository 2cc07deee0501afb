/*
 * Carries stored pending actions over to the web-service client. Replaying an action calls
 * execute, which checks the connection and then calls the type's send; that loads what the request
 * needs and submits a transaction holding a clone of the action. An action whose subject no longer
 * exists is cleared, while a missing client or host leaves it stored for a later replay.
 */
#include "webservice/tclizorbelserver_markers.h"

#include "tables/taccessrequesttable.h"
#include "tables/tcontacttable.h"
#include "webservice/twebservicehost.h"
#include "xml/tcontact.h"

namespace {
template <class F>
void registerOne(int type)
{
    TPendingAction::registerFactory(type, 0, std::make_shared<F>());
}

// The user's contact of the id; false when there is none.
bool loadContact(const std::string& userId, const std::string& contactId, TContact& contact)
{
    TContactTable::DbEntry entry(userId, 0, contactId);
    if (!entry.exists())
        return false;
    TSerialXML::load(entry, contact);
    return true;
}
}

void TCliZorbelServer::registerPendingActionFactories()
{
    // The types registered here must match those the marker constructors pass on, or a stored
    // action would be restored as the wrong class.
    registerOne<CheckEventConflicts::Factory>(TPENDING_WEB_CHECK_EVENT_CONFLICT);
    registerOne<CheckSpaceConflicts::Factory>(TPENDING_WEB_CHECK_SPACE_CONFLICT);
    registerOne<QueryUserMarker::Factory>(TPENDING_WEB_QUERY_USER);
    registerOne<SendInviteMarker::Factory>(TPENDING_WEB_SEND_INVITE);
    registerOne<SpaceUpdateMarker::Factory>(TPENDING_WEB_SEND_SPACES);
}

// ---- WebSvrPendingAction

TCliZorbelServer::WebSvrPendingAction::WebSvrPendingAction(int type, const std::string& localUser,
                                                           const std::string& itemId)
    : TPendingAction(type, localUser, itemId, TTimestamp())
{
}

void TCliZorbelServer::WebSvrPendingAction::execute()
{
    std::shared_ptr<TWebServiceHost> host = TWebServiceHost::get();
    if (!host || !host->isConnected(getLocalUser())) {
        LOG4CXX_DEBUG(logger(), "not connected; pending action kept: " << *this);
        return;
    }
    // The result is not needed: whatever send returns, the action stays stored until something
    // clears it.
    send();
}

TCliZorbelServer* TCliZorbelServer::WebSvrPendingAction::client() const
{
    TCliZorbelServer* web = TCliZorbelServer::instance();
    if (!web)
        LOG4CXX_WARN(logger(), "no web-service client; pending action kept: " << *this);
    return web;
}

// ---- the sends

bool TCliZorbelServer::QueryUserMarker::send()
{
    TContact contact;
    if (!loadContact(getLocalUser(), getItemId(), contact)) {
        // The contact was deleted after the action was stored, so no replay could succeed. A
        // missing client or host below is only temporary and doesn't clear the action.
        clear();
        return false;
    }
    TCliZorbelServer* web = client();
    std::shared_ptr<TWebServiceHost> host = TWebServiceHost::get();
    if (!web || !host)
        return false;
    return web->send(std::unique_ptr<QueryUser>(
        new QueryUser(std::shared_ptr<TPendingAction>(clone()), host->getZorbelId(getLocalUser()), contact)));
}

bool TCliZorbelServer::SendInviteMarker::send()
{
    TContact contact;
    TAccessRequest request;
    TAccessRequestTable::DbEntry entry(getLocalUser(), TAccessRequest::OUTGOING, getItemId());
    // An invitation needs both the contact and the outgoing request stored for it; if either is
    // gone, the action is dropped.
    if (!loadContact(getLocalUser(), getItemId(), contact) || !entry.exists()) {
        clear();
        return false;
    }
    TSerialXML::load(entry, request);
    TCliZorbelServer* web = client();
    std::shared_ptr<TWebServiceHost> host = TWebServiceHost::get();
    if (!web || !host)
        return false;
    return web->send(std::unique_ptr<SendInviteTrans>(
        new SendInviteTrans(std::shared_ptr<TPendingAction>(clone()), host->getEmail(getLocalUser()),
                            host->getZorbelId(getLocalUser()), contact, request)));
}

bool TCliZorbelServer::SpaceUpdateMarker::send()
{
    TCliZorbelServer* web = client();
    if (!web)
        return false;
    // The space is not looked up here; the transaction gets only the marker, whose item id names
    // it.
    return web->send(std::unique_ptr<SpaceUpdate>(new SpaceUpdate(std::shared_ptr<TPendingAction>(clone()))));
}
