/*
 * Turns stored peer actions into control-plane requests and starts their delivery. execute puts a
 * copy of the marker into a GuaranteedCntrlTransaction on the channel to the marker's item id, and
 * that transaction calls buildRequest when it starts. An access response comes from the marker's
 * own data, while the notification, the access request and the space are read from the user's
 * tables at that moment, so a change made while the marker waited is what goes out. A null request
 * tells the transaction that nothing is left to send.
 */
#include "p2p/tclip2pcntrl_markers.h"

#include "core/tifbuddy.h"
#include "core/truntimeroot.h"
#include "log/tloggerptr.h"
#include "p2p/tbuddymgr.h"
#include "p2p/tclip2pcntrl_transactions.h"
#include "p2p/tifp2pcntrl_requests.h"
#include "p2p/tp2p.h"
#include "tables/taccessrequesttable.h"
#include "tables/tcontacttable.h"
#include "tables/tspacetable.h"
#include "webservice/twebservicehost.h"
#include "xml/tserialxml.h"
#include "xml/tspacexml.h"

namespace {
template <class A>
void registerOne(int type)
{
    TPendingAction::registerFactory(type, 0, std::make_shared<typename A::Factory>());
}

// The local user's contact stored under exactly that network user id; "" when none.
std::string contactOf(const std::string& localUser, const std::string& zorbelId)
{
    return TContactTable(localUser).findByZorbelId(zorbelId);
}
}

TCliP2PCntrl::P2PMsgMarker::P2PMsgMarker(int type, const std::string& localUser, const std::string& itemId)
    : TPendingAction(type, localUser, itemId, TTimestamp())
{
}

void TCliP2PCntrl::P2PMsgMarker::execute()
{
    std::shared_ptr<TWebServiceHost> host = TWebServiceHost::get();
    if (!host || !host->isConnected(getLocalUser())) {
        LOG4CXX_DEBUG(cliLogger(), "can't send -- fsm is not connected " << *this);
        return;
    }
    std::shared_ptr<TCliP2PCntrl> channel = TP2P::instance().getUserChannel(getLocalUser(), getItemId());
    // Returning here clears nothing, so the marker stays stored just as it does while the account
    // is offline.
    if (!channel) {
        LOG4CXX_ERROR(cliLogger(), "P2P channel is NULL, can't send, the code should have not gotten this far, "
                      "problem with fsm state, current state connected; " << *this);
        return;
    }
    // The transaction is queued and outlives this call, so it gets a marker of its own instead of
    // a reference to this one.
    channel->send(std::make_unique<GuaranteedCntrlTransaction>(*channel, cloneMarker()));
}

// clone answers a base pointer, so the type is checked before ownership moves. release comes only
// after the cast has succeeded; on a failed cast copy still owns the object and deletes it, and
// the null result makes the transaction send nothing.
std::unique_ptr<TCliP2PCntrl::P2PMsgMarker> TCliP2PCntrl::P2PMsgMarker::cloneMarker() const
{
    std::unique_ptr<TPendingAction> copy = clone();
    if (auto* marker = dynamic_cast<P2PMsgMarker*>(copy.get())) {
        copy.release();
        return std::unique_ptr<P2PMsgMarker>(marker);
    }
    return nullptr;
}

// ---- the requests of the markers

TCliP2PCntrl::AccessResponseMarker::AccessResponseMarker(const std::string& localUser, const std::string& itemId,
                                                         const TAccessMsgBody& response)
    : AccessResponseMarker(localUser, itemId)
{
    // The body is narrowed to the AccessResponse record before it is stored, because buildRequest
    // reads the data back into that same type.
    TAccessMsgBody::AccessResponse record;
    record.copyFrom(response);
    setDataFromRecord(&record);
}

std::unique_ptr<TCommandMsgBase> TCliP2PCntrl::AccessResponseMarker::buildRequest(TP2P& binding,
                                                                                 const std::string& email,
                                                                                 const std::string& zorbelId)
{
    TAccessMsgBody::AccessResponse record;
    // Without stored data the record keeps its default values and a request is still built from
    // them.
    if (std::shared_ptr<TXMLDoc> data = getDataDocument())
        TSerialXML::fromMessage(record, *data, "/");
    auto request = std::make_unique<TIfP2PCntrl::AccessResponse>(email, zorbelId, "POST", record);
    // The local user's buddy data goes along only when some access is granted; a refusal carries
    // the record alone.
    if (record.accessLevel.get() != ACCESS_NONE)
        request->attachBuddyData(binding, getLocalUser());
    return request;
}

std::unique_ptr<TCommandMsgBase> TCliP2PCntrl::AccessNotificationMarker::buildRequest(TP2P& binding,
                                                                                     const std::string& email,
                                                                                     const std::string& zorbelId)
{
    // Starts from no access, so a receiver who is no longer a contact, or whose buddy can't be
    // had, is told ACCESS_NONE and gets no buddy data.
    int level = ACCESS_NONE;
    const std::string contactId = contactOf(getLocalUser(), getItemId());
    // Read under the contact's lock: a level being changed is sent as it ends up.
    TBuddyMgr buddies(getLocalUser(), TRuntimeRoot::instance().getSeams(), binding);
    if (std::unique_ptr<TIfBuddy> buddy = contactId.empty() ? nullptr : buddies.getBuddy(contactId))
        level = buddy->getLocalAccessLevel();
    auto request = std::make_unique<TIfP2PCntrl::AccessGranted>(email, zorbelId, level);
    if (level != ACCESS_NONE)
        request->attachBuddyData(binding, getLocalUser());
    return request;
}

std::unique_ptr<TCommandMsgBase> TCliP2PCntrl::AccessQueryMarker::buildRequest(TP2P&, const std::string& email,
                                                                              const std::string& zorbelId)
{
    return std::make_unique<TIfP2PCntrl::AccessQuery>(email, zorbelId);
}

std::unique_ptr<TCommandMsgBase> TCliP2PCntrl::AccessRequestMarker::buildRequest(TP2P&, const std::string& email,
                                                                                const std::string& zorbelId)
{
    const std::string contactId = contactOf(getLocalUser(), getItemId());
    // A contact with a loadable outgoing row yields a POST carrying that request. Without the
    // contact or the row, control falls through to the DELETE below, which has no body and
    // withdraws what the peer may hold.
    if (!contactId.empty()) {
        TAccessRequestTable::DbEntry entry(getLocalUser(), TAccessRequest::OUTGOING, contactId);
        TXMLDoc row;
        if (entry.exists() && entry.load(row)) {
            TAccessRequest request;
            TSerialXML::fromMessage(request, row, "/Request");
            return std::make_unique<TIfP2PCntrl::AccessRequest>(email, zorbelId, "POST", &request);
        }
    }
    return std::make_unique<TIfP2PCntrl::AccessRequest>(email, zorbelId, "DELETE");
}

std::unique_ptr<TCommandMsgBase> TCliP2PCntrl::SendSpaceAddMarker::buildRequest(TP2P&, const std::string& email,
                                                                               const std::string& zorbelId)
{
    TSpaceTable::DbEntry entry(getLocalUser(), TSpaceTable::KEY_GUID, getData());
    TXMLDoc row;
    // The order of the tests matters: load runs only for a non-empty GUID whose row exists, and
    // row may be used below only because all three tests passed.
    if (getData().empty() || !entry.exists() || !entry.load(row)) {
        LOG4CXX_INFO(cliLogger(), "space " << getData() << " is gone; nothing to send: " << *this);
        clear();
        return nullptr;
    }
    TSpaceXML space("", nullptr, TTimestamp::SECONDS);
    TSerialXML::fromMessage(space, row, "/Space");
    return std::make_unique<TIfP2PCntrl::AddRemoteSpace>(email, zorbelId, space);
}

void TCliP2PCntrl::registerPendingActionFactories()
{
    // Each constant must be the one that the class's own constructor hands to P2PMsgMarker, or a
    // stored action would be matched with another class's factory. A new marker class needs its
    // own line here.
    registerOne<AccessNotificationMarker>(TPENDING_P2P_ACCESS_NOTIF);
    registerOne<AccessResponseMarker>(TPENDING_P2P_ACCESS_RESPONSE);
    registerOne<AccessRequestMarker>(TPENDING_P2P_ACCESS_REQUEST);
    registerOne<AccessQueryMarker>(TPENDING_P2P_ACCESS_QUERY);
    registerOne<SendSpaceAddMarker>(TPENDING_P2P_SPACE_ADD);
}
