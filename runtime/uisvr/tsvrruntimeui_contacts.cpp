#include "uisvr/tsvrruntimeui_contacts.h"

#include "command/tcommandstatus.h"
#include "core/truntimeroot.h"
#include "core/ttaskfsm.h"
#include "database/tdatabaseinstance.h"
#include "database/tpendingaction.h"
#include "database/tpendingactiontable.h"
#include "log/tassert.h"
#include "tables/tcontacttable.h"
#include "tables/tfreebusytable.h"
#include "uisvr/tuipendingaction.h"
#include "uisvr/tuiverbcontext.h"
#include "xml/tcalendarevent.h"
#include "xml/tcalendareventquery.h"
#include "xml/tcontactlist.h"
#include "xml/tserialxml.h"
#include "xml/txmlelementtext.h"
#include "xml/tstatusentryxml.h"

#include <algorithm>
#include <memory>
#include <vector>

namespace {
// The "JSON" element beside a request's body; absent is false.
bool wantsJson(TRequest& request)
{
    TSerialXML::Bool json("JSON");
    if (request.hasBody(json))
        request.getBody(&json, 0);
    return json.get();
}
}

void TSvrRuntimeUI::addContactVerbs(Catalog& catalog)
{
    catalog.addVerb("AddContactsPost", [](const Route&) { return std::make_unique<AddContactsPost>(); });
    catalog.addVerb("GetCalendarEvents", [](const Route&) { return std::make_unique<GetCalendarEvents>(); });
    catalog.addObserver("SendP2PMsg", [](const Route&) { return std::make_unique<SendP2PMsg>(); });
}

// Straight from the posted contacts and their ids, without the records and
// their tree: the bytes are those of the list of TIfRuntimeUI::AddContactRspXML
// written as a document.
std::string TSvrRuntimeUI::AddContactsPost::answerText(const TContactList& contacts,
                                                       const std::vector<std::string>& ids)
{
    const std::size_t count = std::min(ids.size(), contacts.size());
    if (count == 0)
        return "<Contacts/>";
    std::string text;
    text.reserve(32 + count * 112);
    text += "<Contacts>";
    for (std::size_t i = 0; i < count; ++i) {
        text += "<Contact>";
        TXMLElementText::append(text, "ContactID", ids[i]);
        TXMLElementText::append(text, "Email", contacts.at(i).email.pri.get());
        TXMLElementText::append(text, "Status", kAddedStatus);
        text += "</Contact>";
    }
    text += "</Contacts>";
    return text;
}

int TSvrRuntimeUI::AddContactsPost::execute(Noun* noun, TRequest& request, TResponse& response)
{
    auto* sNoun = dynamic_cast<SessionNoun*>(noun);
    TASSERT(logger(), sNoun);
    const std::string userId = sNoun->getUserId();
    if (userId.empty())
        return StatusFail;
    TContactList posted;
    if (request.hasBody(posted)) {
        request.getBody(&posted, 0);
        // Read: its nodes go now, and what the add takes next fills the room
        // they leave instead of pages the heap has not touched yet.
        request.remove(request.getElementPath(0, posted.name()));
    }
    TContactTable table(userId);
    std::vector<std::string> ids;
    // The contacts and their user queries are stored in one transaction;
    // the queries run once all of it is committed.
    std::vector<std::unique_ptr<TPendingAction>> queries;
    {
        TDatabaseInstance::Transaction transaction(*table.instance());
        if (!transaction.ok())
            return StatusFail;
        std::vector<const TContact*> contacts;
        contacts.reserve(posted.size());
        for (std::size_t i = 0; i < posted.size(); ++i) {
            LOG4CXX_DEBUG(logger(), "adding orphan contact from UI " << posted.at(i).email.pri.get());
            contacts.push_back(&posted.at(i));
        }
        if (!table.addContacts(contacts, ids))
            return StatusFail;
        for (std::size_t i = 0; i < posted.size(); ++i) {
            TContact& contact = posted.at(i);
            const std::string& id = ids[i];
            contact.contactID.set(id);
            if (std::unique_ptr<TPendingAction> query = TUIPendingAction::make(TPENDING_WEB_QUERY_USER, userId, id))
                queries.push_back(std::move(query));
        }
        TPendingActionTable(userId).saveAll(queries);
        if (transaction.commit() != 0)
            return StatusFail;
    }
    for (std::unique_ptr<TPendingAction>& query : queries)
        query->execute();
    // Gone before the answer is written: its text takes the room the queries
    // leave instead of pages the heap has not touched yet.
    queries.clear();
    queries.shrink_to_fit();
    response.setBodyText(answerText(posted, ids));
    // The posted contacts are not needed after this: they go to the add-in
    // as they are, without a copy, in one hand-over.
    std::vector<std::unique_ptr<TContact>> toAddin = posted.takeAll();
    // A contact that came from the mail client is there already.
    toAddin.erase(std::remove_if(toAddin.begin(), toAddin.end(),
                                 [](const std::unique_ptr<TContact>& contact) {
                                     return contact->srcID.isPresent() && !contact->srcID.get().empty();
                                 }),
                  toAddin.end());
    if (!toAddin.empty())
        TRuntimeRoot::instance().getSeams().moveContactsToAddin(userId, std::move(toAddin));
    return StatusSuccess;
}

int TSvrRuntimeUI::GetCalendarEvents::execute(Noun* noun, TRequest& request, TResponse& response)
{
    auto* sNoun = dynamic_cast<SessionNoun*>(noun);
    TASSERT(logger(), sNoun);
    const std::string userId = sNoun->getUserId();
    if (userId.empty())
        return StatusFail;
    TCalendarEventQuery query;
    if (request.hasBody(query))
        request.getBody(&query, 0);
    const bool json = wantsJson(request);
    for (std::size_t i = 0; i < query.contacts.size(); ++i)
        if (!TUIVerbContext::isItemId(query.contacts.at(i).get())) {
            LOG4CXX_WARN(logger(), "calendar events asked for a malformed contact id");
            return StatusBadRequest;
        }

    // Contacts that are not stored, or have not granted access, get a
    // placeholder instead of their events.
    TContactTable contacts(userId);
    std::vector<std::string> noAccess;
    for (std::size_t i = 0; i < query.contacts.size(); ++i) {
        const std::string& id = query.contacts.at(i).get();
        TStatusEntryXML buddy;
        if (!contacts.readBuddyStatusById(id, buddy) || buddy.remoteAccess.get() == ACCESS_NONE)
            noAccess.push_back(id);
    }
    TCalendarEventList events;
    {
        TFreeBusyTable::DbEntries entries(userId, TFreeBusyTable::EventQueryFilter::condition(query, noAccess).text());
        TSerialXML::load(entries, events);
    }
    for (const std::string& id : noAccess) {
        TCalendarEvent placeholder;
        placeholder.contactID = id;
        events.addCopy(placeholder);
    }
    if (json)
        response.setJsonText(events);
    else
        response.setBody(events);
    return StatusSuccess;
}

TSvrRuntimeUI::SendP2PMsg::SendP2PMsg(ReachableCheck reachable) : _reachable(std::move(reachable))
{
    if (!_reachable)
        _reachable = [](const std::string& userId) {
            if (!TRuntimeRoot::instance().getSeams().peerHasLocalUser(userId))
                return false;
            TTaskFsm* fsm = TRuntimeRoot::instance().getTaskFsm(userId);
            return fsm && fsm->isConnected();
        };
}

void TSvrRuntimeUI::SendP2PMsg::after(Noun* noun, const std::string&, TRequest&, TResponse&)
{
    static const TLoggerPtr log = getLogger("UI.SVR");
    auto* cNoun = dynamic_cast<UniqueIdNoun*>(noun);
    TASSERT(log, cNoun);
    const std::string userId = cNoun->getUserId();
    const std::string contactId = cNoun->getUniqueId();
    if (userId.empty() || !TUIVerbContext::isItemId(contactId))
        return;
    TStatusEntryXML buddy;
    if (!TContactTable(userId).readBuddyStatusById(contactId, buddy))
        return;
    if (!buddy.onZorbel.get() || buddy.zorbelID.get().empty())
        return;
    // Not reachable: the actions stay stored for the next connection.
    if (!_reachable(userId))
        return;
    TPendingAction::executeAll(TPendingAction::findByItemId(userId, buddy.zorbelID.get()));
}
