/*
 * Carries out stored pending actions that need the web service: sending an invitation and
 * uploading or deleting a space. Each transaction is tied to a marker, the stored action it works
 * for, and takes the local user from it. The marker is cleared in onSuccess(), so work that has
 * not been accepted remains stored. An invitation's message is built in the constructor from the
 * contact and request handed in, while a space's message is built in buildRequest() from the
 * database row as it then stands. A space's reply is written back to that row before the buddies
 * among its participants are given a follow-up action.
 */
#include "webservice/tclizorbelserver.h"

#include "database/tpendingaction.h"
#include "database/tdatabase_resultset.h"
#include "database/txmldbadapter.h"
#include "database/txmldbchanges.h"
#include "log/tassert.h"
#include "tables/tlastsynctimetable.h"
#include "tables/tspacetable.h"
#include "tables/tuploadconflictstable.h"
#include "webservice/tclizorbelserver_markers.h"
#include "webservice/twebservicehost.h"
#include "xml/tspacexml.h"

#include <map>

namespace {
using Msg = std::unique_ptr<TCommandMsgBase>;
}

// ---- MarkerTransaction

TCliZorbelServer::MarkerTransaction::MarkerTransaction(std::shared_ptr<TPendingAction> marker, Msg message)
    : Transaction(marker->getLocalUser(), std::move(message)), _marker(std::move(marker))
{
}

// The clone is wrapped in a new shared_ptr, so the copy of a transaction owns a marker object of
// its own.
std::shared_ptr<TPendingAction> TCliZorbelServer::MarkerTransaction::cloneMarker() const
{
    return std::shared_ptr<TPendingAction>(_marker->clone());
}

std::string TCliZorbelServer::MarkerTransaction::ownZorbelId() const
{
    std::shared_ptr<TWebServiceHost> host = TWebServiceHost::get();
    // Without a host the id is an empty string, and the caller gets no other sign of it.
    return host ? host->getZorbelId(getUserId()) : std::string();
}

// ---- SendInviteTrans

namespace {
// Puts two elements into one request: the invitation itself, and an offline message addressed by
// the same email that holds the access request document. SendInviteTrans calls it while its base
// class is being constructed, so it can use nothing but its arguments.
Msg inviteRequest(const std::string& userId, const std::string& ownEmail, const std::string& ownZorbelId,
                  const TContact& contact, const TAccessRequest& request)
{
    std::unique_ptr<TIfZorbelServerBase::GeneralRequest> message(
        new TIfZorbelServerBase::GeneralRequest(userId, ownZorbelId));
    const std::string email = contact.email.pri.get();
    TIfZorbelServer::InviteElement invite(contact.firstName.get(), contact.lastName.get(), email);
    message->addElement(invite);
    std::shared_ptr<TXMLDoc> content =
        TCliZorbelServer::buildAccessRequest(ownEmail, ownZorbelId, "POST", request);
    TIfZorbelServer::OfflineMsgPostElement offline(TIfZorbelServer::OfflineMsgPostElement::ByEmail, email,
                                                   TPENDING_P2P_ACCESS_REQUEST, *content);
    message->addElement(offline);
    return Msg(message.release());
}
}

// The marker is copied into the base class and not moved: another argument of the same call reads
// marker->getLocalUser(), and the order in which arguments are evaluated is not fixed.
TCliZorbelServer::SendInviteTrans::SendInviteTrans(std::shared_ptr<TPendingAction> marker,
                                                   const std::string& ownEmail,
                                                   const std::string& ownZorbelId,
                                                   const TContact& contact, const TAccessRequest& request)
    : MarkerTransaction(marker, inviteRequest(marker->getLocalUser(), ownEmail, ownZorbelId, contact, request)),
      _ownEmail(ownEmail), _ownZorbelId(ownZorbelId)
{
    _contact = contact;
    _request = request;
}

std::unique_ptr<TIfZorbelServerBase::HttpTransaction> TCliZorbelServer::SendInviteTrans::clone()
{
    // The message is built again from the stored inputs, so these four fields must stay equal to
    // what the constructor was given.
    return std::unique_ptr<HttpTransaction>(
        new SendInviteTrans(cloneMarker(), _ownEmail, _ownZorbelId, _contact, _request));
}

void TCliZorbelServer::SendInviteTrans::onSuccess(TCommandMsgBase&)
{
    marker().clear();
}

void TCliZorbelServer::SendInviteTrans::onFailure(TCommandMsgBase& reply)
{
    // Either way the marker stays for the next connection.
    if (ResponseElement("SendInvite", reply).getCode() == "RUN_OUT_OF_TOKENS") {
        if (std::shared_ptr<TWebServiceHost> host = TWebServiceHost::get())
            host->runOutOfTokens(getUserId(), _contact);
        // Returning here keeps the base class's failure handling for the other codes; running out
        // of tokens is reported to the host alone, together with the contact concerned.
        return;
    }
    Transaction::onFailure(reply);
}

// ---- SpaceUpdate

namespace {
// The service writes a space's times in the compact UTC form; a plain
// number of seconds is read as such.
TTimestamp serviceTime(const std::string& text)
{
    // The letter T decides the form: "1700000000" has none and is read as that many seconds. Empty
    // or non-numeric text without a T gives 0, because atoll() returns 0 for it.
    if (text.find('T') != std::string::npos)
        return TTimestamp(text, TTimestamp::COMPACT_UTC);
    TTimestamp stamp;
    stamp.setSeconds(std::atoll(text.c_str()));
    return stamp;
}
}

// No message is passed on; buildRequest() supplies it later from the current row.
TCliZorbelServer::SpaceUpdate::SpaceUpdate(std::shared_ptr<TPendingAction> marker)
    : MarkerTransaction(std::move(marker), nullptr)
{
}

std::unique_ptr<TCommandMsgBase> TCliZorbelServer::SpaceUpdate::buildRequest()
{
    // A marker cleared in the meantime leaves nothing to upload, so there is no request at all.
    if (!marker().exists())
        return nullptr;
    const std::string guid = marker().getItemId();
    std::unique_ptr<GeneralRequest> request(new GeneralRequest(getUserId(), ownZorbelId()));
    TSpaceXML space("Space", nullptr);
    bool live = false;
    {
        // The entry is closed at the end of this block, before the deleted row is queried below;
        // what outlives it is the loaded space and the live flag.
        TSpaceTable::DbEntry entry(getUserId(), TSpaceTable::KEY_GUID, guid);
        live = entry.exists();
        if (live)
            TSerialXML::load(entry, space);
    }
    // The row decides the kind of request, not the marker: a space that still exists is put,
    // whether new or changed, and one that is gone is deleted.
    if (live) {
        AddSpaceElement element(space);
        request->addElement(element);
    } else {
        // The soft-deleted row still names the service's id of the space.
        TSpaceTable table(getUserId());
        TDatabase::ResultSet rows(table.driverConfig());
        std::string spaceId;
        const std::string key = TSpaceTable::keyCondition(TSpaceTable::KEY_GUID, guid, TSpaceTable::kTableName).text();
        // The qualified name calls the base table's query directly, past any version TSpaceTable
        // has of its own. A result of 0 counts as success, and spaceId stays empty if the query
        // fails or finds no row.
        if (table.TDatabase::Table::selectWhere(rows, "SpaceID", key) == 0 && rows.rowCount() > 0)
            spaceId = rows.getString(0);
        DeleteSpaceElement element(spaceId);
        request->addElement(element);
    }
    return std::unique_ptr<TCommandMsgBase>(request.release());
}

std::unique_ptr<TIfZorbelServerBase::HttpTransaction> TCliZorbelServer::SpaceUpdate::clone()
{
    // Nothing but the marker is passed on, so a change made to the space since the first attempt
    // goes into the new request.
    return std::unique_ptr<HttpTransaction>(new SpaceUpdate(cloneMarker()));
}

void TCliZorbelServer::SpaceUpdate::onSuccess(TCommandMsgBase& reply)
{
    // A deletion's answer carries nothing to store.
    if (reply.exists(ResponseElement("ZorbelSpace.Put", reply).path()))
        updateSpace(reply);
    // This has to come after updateSpace(), which still takes the space's guid from the marker.
    marker().clear();
}

// Stores what the service assigned to the space, its time, id and participant URLs, and then
// creates one peer action for each buddy that has an id.
void TCliZorbelServer::SpaceUpdate::updateSpace(TCommandMsgBase& reply)
{
    const std::string guid = marker().getItemId();
    std::vector<std::pair<std::string, std::string>> buddies;
    {
        TSpaceTable::DbEntry entry(getUserId(), TSpaceTable::KEY_GUID, guid);
        TSpaceXML space("Space", nullptr);
        // A space deleted while the request was under way has no row to update, and the return
        // also skips the peer actions below.
        if (!entry.exists())
            return;
        // The stored space is loaded first so that the save below keeps the fields the reply does
        // not set.
        TSerialXML::load(entry, space);
        ResponseElement element("ZorbelSpace.Put", reply);
        space.statusUpdateTime.setTime(serviceTime(reply.getValue(element.path("Timestamp"))));
        space.spaceID = reply.getValue(element.path("SpaceID"));
        const std::string spaceUrlBase = element.getAttribute("SpaceURLs", "Base");
        TASSERT(log(), spaceUrlBase != "");
        const std::string& base = spaceUrlBase;
        std::string organiserCode;
        std::map<std::string, std::string> codes;
        const std::string codePath = element.path("SpaceURLs/Code");
        const int n = reply.count(codePath);
        // XPath positions start at 1, so with n = 2 the paths end in Code[1] and Code[2].
        for (int i = 1; i <= n; ++i) {
            const std::string one = codePath + "[" + std::to_string(i) + "]";
            const std::string code = reply.getValue(one);
            const std::string zid = reply.getAttribute(one, "ZID");
            // A code without a ZID belongs to the organiser; the others are filed by participant.
            // If a ZID occurs twice, the later code replaces the earlier.
            if (zid.empty())
                organiserCode = code;
            else
                codes[zid] = code;
        }
        for (size_t i = 0; i < space.participants.size(); ++i) {
            TSpaceXML::SpaceParticipant& participant = space.participants.at(i);
            const std::string zid = participant.zorbelId.get();
            // With base "b/" and organiser code "x1" the host gets "b/x1". A participant whose id
            // has no code gets the bare base, and one that is neither host nor has an id keeps the
            // URL it had.
            if (participant.isHost()) {
                participant.spaceURL = base + organiserCode;
            } else if (!zid.empty()) {
                auto found = codes.find(zid);
                participant.spaceURL = base + (found == codes.end() ? std::string() : found->second);
            }
            if (participant.type.get() == PARTICIPANT_BUDDY)
                buddies.emplace_back(zid, space.guid.get());
        }
        // Saved before any peer action is executed, so those actions find the new id and URLs in
        // the table.
        TSerialXML::save(entry, space);
    }
    // The peers hear of the space through the peer layer's own action.
    for (const auto& buddy : buddies) {
        std::shared_ptr<TPendingActionFactory> factory = TPendingAction::factoryOf(TPENDING_P2P_SPACE_ADD);
        // Buddies without an id were collected too and drop out here, as there is nobody to
        // address the action to.
        if (!factory || buddy.first.empty())
            continue;
        std::unique_ptr<TPendingAction> add = factory->create();
        // The division drops the last three digits of the time: 1700000000123 becomes
        // "1700000000".
        add->init(TPENDING_P2P_SPACE_ADD, getUserId(), buddy.first,
                  std::to_string(TTimestamp().getTime() / 1000), buddy.second);
        add->saveAndExecute();
    }
}
