/*
 * Serves the list of spaces, the creation of a space, and the storage and key checks behind
 * reading and deleting a single one. The user's id comes from the noun and selects the space table
 * to work on. Creating a space stores it, starts its upload and conflict check as pending actions,
 * and then polls the stored entry until it carries a space id. A deletion has an observer around
 * it, which checks the key before and starts the same two actions after.
 */
#include "uisvr/tsvrruntimeui_spaces.h"

#include "base/tstoprequest.h"
#include "base/ttimings.h"
#include "base/tuuid.h"
#include "command/tcommandstatus.h"
#include "core/truntimeroot.h"
#include "database/tpendingaction.h"
#include "log/tassert.h"
#include "tables/tcontacttable.h"
#include "tables/tspacetable.h"
#include "uisvr/tuipendingaction.h"
#include "uisvr/tuiverbcontext.h"
#include "xml/tserialxml.h"
#include "xml/tspacequeryxml.h"
#include "xml/tspacesxml.h"
#include "xml/tstatusentryxml.h"

namespace {
// The JSON answer of the space list: the count of every matching space and
// the requested page of them.
class SpaceSearchResult : public TSerialXML::Branch
{
public:
    SpaceSearchResult() : Branch("", nullptr) {}

    TSerialXML::Int32 total{"Total", this};
    TSpacesXML spaces{this};
};

// A "Paging" text the store can apply: empty, or two decimal numbers
// "first-last" with first not above last.
bool isPaging(const std::string& text)
{
    if (text.empty())
        return true;
    // "0-49" and "7-7" pass, while "50-20" fails on the order and "5" on the missing dash. Only
    // the first dash splits, so "1-2-3" leaves "2-3" as the last part and fails the digit test.
    const std::size_t dash = text.find('-');
    if (dash == std::string::npos)
        return false;
    const std::string first = text.substr(0, dash);
    const std::string last = text.substr(dash + 1);
    // Nine digits at most keep each number below 1000000000, so std::stol cannot overflow even
    // where long has 32 bits. The digit test also rules out signs and blanks, which std::stol
    // would accept.
    for (const std::string* part : {&first, &last})
        if (part->empty() || part->size() > 9 || part->find_first_not_of("0123456789") != std::string::npos)
            return false;
    return std::stol(first) <= std::stol(last);
}

bool wantsJson(TRequest& request)
{
    TSerialXML::Bool json("JSON");
    // The flag is optional; without it in the request the field keeps the value it was constructed
    // with.
    if (request.hasBody(json))
        request.getBody(&json, 0);
    return json.get();
}

// The noun has to be a session noun, as it is on the routes with "S". The id may be empty, and
// each caller tests for that before touching a table.
std::string userOf(TIfCommand::Noun& noun, const TLoggerPtr& logger)
{
    auto* sNoun = dynamic_cast<TSvrRuntimeUI::SessionNoun*>(&noun);
    TASSERT(logger, sNoun);
    return sNoun->getUserId();
}

// The upload to the web service, then the conflict check.
void followUpSpace(const std::string& userId, const std::string& guid, const TLoggerPtr& logger)
{
    TUIPendingAction::saveAndExecute(TPENDING_WEB_SEND_SPACES, userId, guid);
    TUIPendingAction::saveAndExecute(TPENDING_WEB_CHECK_SPACE_CONFLICT, userId, guid);
}

// For the factories and the observer; the verbs use their own logger().
const TLoggerPtr& spaceLogger()
{
    static const TLoggerPtr logger = getLogger("UI.SVR");
    return logger;
}
}

void TSvrRuntimeUI::addSpaceVerbs(Catalog& catalog)
{
    catalog.addVerb("SearchSpacePost", [](const Route&) { return std::make_unique<SearchSpacePost>(); });
    catalog.addVerb("AddSpacePost", [](const Route&) { return std::make_unique<AddSpacePost>(); });
    catalog.addFactory("SpacesFactory", [](const Route&) { return std::make_shared<SpacesFactory>(); });
    catalog.addFactory("SpaceFactory", [](const Route&) { return std::make_shared<SpaceFactory>(); });
    catalog.addObserver("SpaceObserver", [](const Route&) { return std::make_unique<SpaceObserver>(); });
}

std::shared_ptr<TXMLStorage> TSvrRuntimeUI::SpacesFactory::create(XMLNoun& noun)
{
    const std::string userId = userOf(noun, spaceLogger());
    if (userId.empty())
        return nullptr;
    return std::make_shared<TSpaceTable::DbEntries>(userId, std::string(), std::string());
}

// Serves GET and DELETE on one space. The noun carries both the user and the key from the path,
// and null is returned when either is unusable.
std::shared_ptr<TXMLStorage> TSvrRuntimeUI::SpaceFactory::create(XMLNoun& noun)
{
    auto* iNoun = dynamic_cast<UniqueIdNoun*>(&noun);
    TASSERT(spaceLogger(), iNoun);
    const std::string userId = iNoun->getUserId();
    const std::string guid = iNoun->getUniqueId();
    // A malformed key names no space.
    if (userId.empty() || !TUIVerbContext::isItemId(guid))
        return nullptr;
    return std::make_shared<TSpaceTable::DbEntry>(userId, TSpaceTable::KEY_GUID, guid);
}

int TSvrRuntimeUI::SpaceObserver::before(Noun* noun, const std::string&, TRequest&, TResponse&)
{
    auto* iNoun = dynamic_cast<UniqueIdNoun*>(noun);
    TASSERT(spaceLogger(), iNoun);
    // SpaceFactory would answer the same key with null; the test here gives the page a
    // StatusBadRequest and leaves a line in the log, without the key.
    if (TUIVerbContext::isItemId(iNoun->getUniqueId()))
        return StatusSuccess;
    LOG4CXX_WARN(spaceLogger(), "malformed space key refused");
    return StatusBadRequest;
}

// A deletion is followed up like a creation: the pending actions take only the user and the key,
// not the deleted entry itself.
void TSvrRuntimeUI::SpaceObserver::after(Noun* noun, const std::string&, TRequest&, TResponse&)
{
    auto* iNoun = dynamic_cast<UniqueIdNoun*>(noun);
    TASSERT(spaceLogger(), iNoun);
    const std::string userId = iNoun->getUserId();
    if (!userId.empty())
        followUpSpace(userId, iNoun->getUniqueId(), spaceLogger());
}

int TSvrRuntimeUI::SearchSpacePost::execute(Noun* noun, TRequest& request, TResponse& response)
{
    const std::string userId = userOf(*noun, logger());
    if (userId.empty())
        return StatusFail;
    TSpaceQueryXML query;
    if (request.hasBody(query))
        request.getBody(&query, 0);
    const bool json = wantsJson(request);
    // Tested before the query is built, so querySpaces() sees only an empty paging text or an
    // ordered pair of numbers.
    if (!isPaging(query.paging.get())) {
        LOG4CXX_WARN(logger(), "space list with a malformed page refused");
        return StatusBadRequest;
    }
    TDatabase::Query select;
    if (!TSpaceTable::querySpaces(select, userId, query))
        return StatusBadRequest;

    SpaceSearchResult result;
    {
        // The inner scope destroys the page's entries before the count below makes its own.
        TSpaceTable::DbEntries page(userId, select);
        TSerialXML::load(page, result.spaces);
    }
    if (!json) {
        response.setBody(result.spaces);
        return StatusSuccess;
    }
    // The total counts every space of the query, not only the page.
    TSpaceTable::DbEntries all(userId, TDatabase::Query(TSpaceTable::SpaceFilter(query)));
    // With 120 matching spaces and a page of 50, Total is 120 while the list holds 50. The second
    // query is run for JSON alone, as the XML answer has already returned.
    result.total.set(all.count());
    response.setJsonText(result);
    return StatusSuccess;
}

int TSvrRuntimeUI::AddSpacePost::execute(Noun* noun, TRequest& request, TResponse& response)
{
    const std::string userId = userOf(*noun, logger());
    if (userId.empty())
        return StatusFail;
    TSpaceXML space("Space", nullptr, TTimestamp::SECONDS);
    if (!request.hasBody(space))
        return StatusBadRequest;
    request.getBody(&space, 0);
    // A page may bring its own key or leave it to be made here. Storing, follow-up and polling all
    // address the space by it, so it is settled first.
    if (space.guid.get().empty())
        space.guid = TUuid().toString();
    else if (!TUIVerbContext::isItemId(space.guid.get())) {
        LOG4CXX_WARN(logger(), "space with a malformed key refused");
        return StatusBadRequest;
    }
    const std::string guid = space.guid.get();
    LOG4CXX_INFO(logger(), "Creating space.  ID=" << guid);
    // Has to come before the save, so that the stored document already holds the participants'
    // types and ids.
    classifyParticipants(userId, space);
    {
        TSpaceTable::DbEntry entry(userId, TSpaceTable::KEY_GUID, guid);
        TXMLDoc document("");
        TSerialXML::toMessage(space, document, "/");
        // A failed save ends the call before any pending action is made for a space that does not
        // exist.
        if (!entry.save(document)) {
            LOG4CXX_ERROR(logger(), "space " << guid << " could not be stored");
            return StatusFail;
        }
    }
    followUpSpace(userId, guid, logger());

    std::string url;
    // The space is stored by now, so the answer is a success even when no address came in time;
    // the page then sees Created as false and an empty SpaceURL.
    const bool created = waitForAddress(userId, guid, url);
    TSerialXML::String guidField("Guid");
    guidField = guid;
    TSerialXML::Bool createdField("Created");
    createdField.set(created);
    TSerialXML::String urlField("SpaceURL");
    urlField = url;
    response.setBody(guidField);
    response.setBody(createdField);
    response.setBody(urlField);
    return StatusSuccess;
}

void TSvrRuntimeUI::AddSpacePost::classifyParticipants(const std::string& userId, TSpaceXML& space)
{
    TAccountMgr& accounts = TRuntimeRoot::instance().getAccountMgr();
    for (std::size_t i = 0; i < space.participants.size(); ++i) {
        TSpaceXML::SpaceParticipant& participant = space.participants.at(i);
        // The first participant that is not an attendee receives the user's own id and address,
        // whatever was posted for it. The break leaves later ones untouched.
        if (participant.type.get() != PARTICIPANT_ATTENDEE) {
            participant.zorbelId = accounts.getZorbelId(userId);
            participant.email.set(accounts.getEmail(userId));
            break;
        }
    }
    TContactTable contacts(userId);
    for (std::size_t i = 0; i < space.participants.size(); ++i) {
        TSpaceXML::SpaceParticipant& participant = space.participants.at(i);
        if (participant.isHost())
            continue;
        // An empty address names nobody (as a pattern it would name everybody).
        const std::string email = participant.email.get();
        const std::string contactId = email.empty() ? std::string() : contacts.findByDataLike(email);
        TStatusEntryXML buddy;
        // The status is read only for a contact that was found. Somebody unknown, or without a
        // status, becomes a non-user, and a posted id is cleared.
        if (contactId.empty() || !contacts.readBuddyStatusById(contactId, buddy)) {
            participant.type.set(PARTICIPANT_NON_USER);
            participant.zorbelId = "";
            continue;
        }
        const std::string zorbelId = buddy.zorbelID.get();
        // Access is tested before the id, so a contact with remote access is a buddy even when its
        // id is empty. With ACCESS_NONE, an id makes a non-buddy user and an empty id a non-user.
        if (buddy.remoteAccess.get() != ACCESS_NONE)
            participant.type.set(PARTICIPANT_BUDDY);
        else if (!zorbelId.empty())
            participant.type.set(PARTICIPANT_USER_NON_BUDDY);
        else
            participant.type.set(PARTICIPANT_NON_USER);
        participant.zorbelId = zorbelId;
    }
}

bool TSvrRuntimeUI::AddSpacePost::waitForAddress(const std::string& userId, const std::string& guid,
                                                 std::string& url)
{
    // Each round pauses first, because the upload has only just been started. The call lasts for
    // about kAddressRounds times SpaceUrlWait at most, plus the loads, and url is written only
    // when true is returned.
    for (int round = 0; round < kAddressRounds; ++round) {
        // A server that closes does not wait out the rounds: the space
        // stays stored and is uploaded later.
        if (TStopRequest::pause(TTimings::get(TTimings::SpaceUrlWait)))
            return false;
        // A new entry is loaded in each round to pick up what has been written to the table since
        // the last one.
        TSpaceTable::DbEntry entry(userId, TSpaceTable::KEY_GUID, guid);
        TXMLDoc document("");
        if (!entry.load(document))
            continue;
        TSpaceXML stored("Space", nullptr, TTimestamp::SECONDS);
        TSerialXML::fromMessage(stored, document, "/");
        // An empty space id means there is no result yet. A space with an id but no host among its
        // participants also goes on to the next round.
        if (stored.spaceID.get().empty())
            continue;
        for (std::size_t i = 0; i < stored.participants.size(); ++i)
            if (stored.participants.at(i).isHost()) {
                url = stored.participants.at(i).spaceURL.get();
                return true;
            }
    }
    return false;
}
