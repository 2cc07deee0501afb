/*
 * Keeps the user's stored spaces in step with what the other participants send. AddRemoteSpaceVerb
 * stores a whole space on the word of its host. The update verbs instead load the stored space,
 * check the sender against it, change one part and write the whole record back, sharing load,
 * loadParticipant and save. A status or response that is not new is answered with success and
 * changes nothing, so a repeated message does no harm.
 */
#include "p2p/tsvrp2pcntrl_spaces.h"

#include "command/tcommandstatus.h"
#include "core/truntimeseams.h"
#include "database/tpendingaction.h"
#include "log/tassert.h"
#include "p2p/tifp2pcntrl_requests.h"
#include "tables/thistorytable.h"
#include "tables/tspacetable.h"
#include "xml/tserialxml.h"
#include "xml/tspacemeetingxml.h"
#include "xml/tspacexml.h"

namespace {
// The ZorbelId of the space's Host; "" when it has none.
std::string hostOf(const TSpaceXML& space)
{
    // The first participant of type host decides, should there be more than one.
    for (size_t i = 0; i < space.participants.size(); ++i)
        if (space.participants.at(i).type.get() == PARTICIPANT_HOST)
            return space.participants.at(i).zorbelId.get();
    return std::string();
}

// False for an empty key, a missing row or a failed load; space is filled only when the result is
// true.
bool loadSpace(const std::string& userId, int keyKind, const std::string& key, TSpaceXML& space)
{
    TSpaceTable::DbEntry entry(userId, keyKind, key);
    TXMLDoc row("");
    if (key.empty() || !entry.exists() || !entry.load(row))
        return false;
    TSerialXML::fromMessage(space, row, "/Space");
    return true;
}

// Times of the wire's list into the stored list's format.
void copySlots(const TTimeslotList& from, TTimeslotList& to)
{
    // Clearing first makes this a replacement and not a merge: an empty list from the wire removes
    // the stored times.
    to.clear();
    for (size_t i = 0; i < from.size(); ++i) {
        to.resize(1);
        TTimeslotXML& slot = to.at(to.size() - 1);
        slot.start.set(from.at(i).start.get());
        slot.end.set(from.at(i).end.get());
    }
}
}

// ---- AddRemoteSpaceVerb

int TSvrP2PCntrl::AddRemoteSpaceVerb::execute(Noun*, TRequest& request, TResponse&)
{
    // Only a forged sender is turned away at once. An offline one goes on with the zid its "SRC"
    // names, and the comparison with the host below applies to it too.
    const Sender sender = _server.sender(request);
    if (sender.forged)
        return StatusUnauthorized;
    const std::string& userId = _server.localUserId();
    TRemoteSpaceXML space(nullptr, TTimestamp::SECONDS);
    if (!UserPipeRequest(request).getData(space) || space.guid.get().empty())
        return StatusBadRequest;
    const std::string guid = space.guid.get();
    const std::string host = hostOf(space);
    // A space without a host is refused as well, so an empty host can never match an empty zid.
    if (host.empty() || host != sender.zid) {
        LOG4CXX_WARN(logger(), "space " << guid << " from " << sender.zid << ", not its host; refused");
        return StatusUnauthorized;
    }
    // Looked up by guid before anything is written, because the save further down uses the same
    // key and would overwrite the user's record.
    TRemoteSpaceXML stored(nullptr, TTimestamp::SECONDS);
    if (loadSpace(userId, TSpaceTable::KEY_GUID, guid, stored)) {
        // Neither a space of the user's own nor one of another host is
        // replaced; a repeat keeps the changes made since.
        if (!stored.isRemote.get() || hostOf(stored) != sender.zid) {
            LOG4CXX_WARN(logger(), "space " << guid << " from " << sender.zid << " would replace another; refused");
            return StatusUnauthorized;
        }
        LOG4CXX_INFO(logger(), "space " << guid << " already known; kept as it is");
        return StatusSuccess;
    }
    // Set here whatever the sender wrote. The check above relies on this mark to tell a received
    // space from one of the user's own when the same guid comes again.
    space.isRemote.set(true);
    TXMLDoc record("");
    TSerialXML::toMessage(space, record, "/");
    if (!TSpaceTable::DbEntry(userId, TSpaceTable::KEY_GUID, guid).save(record))
        return StatusFail;
    // Comes after the save because the action is given only the user and the guid, not the space
    // itself. Its outcome does not change the answer: the space is stored by then.
    if (std::unique_ptr<TPendingAction> check = TPendingAction::make(TPENDING_WEB_CHECK_SPACE_CONFLICT, userId, guid))
        check->saveAndExecute();
    return StatusSuccess;
}

// ---- the updates

int TSvrP2PCntrl::UpdateSpaceStatusVerb::load(Noun* noun, TRequest& request, TSpaceXML& space, std::string& sender)
{
    // The verb must be registered on a SpaceUpdateNoun. loadParticipant depends on this check as
    // well, as it later uses a static_cast on the same noun.
    auto* sNoun = dynamic_cast<SpaceUpdateNoun*>(noun);
    TASSERT(logger(), sNoun);
    const Sender from = _server.sender(request);
    // Changes carry no sender of their own: only the transport can name it.
    if (from.forged || from.offline || !from.verified) {
        LOG4CXX_WARN(logger(), "space change " << request.getElementType(0) << " from an unknown sender; refused");
        return StatusUnauthorized;
    }
    sender = from.zid;
    const std::string spaceId = sNoun->spaceId();
    // The path names the space by its space id, while save writes under the guid found in the
    // loaded record.
    if (!loadSpace(_server.localUserId(), TSpaceTable::KEY_SPACE_ID, spaceId, space)) {
        LOG4CXX_WARN(logger(), "space id not found: " << spaceId);
        return StatusFail;
    }
    return StatusSuccess;
}

// Adds to load the search for the participant the path names by email. index may be used only
// after StatusSuccess: it is negative when the email is not in the space, and it is already set
// when the sender turns out to be someone else.
int TSvrP2PCntrl::UpdateSpaceStatusVerb::loadParticipant(Noun* noun, TRequest& request, TSpaceXML& space,
                                                         int& index, const std::string& part)
{
    std::string sender;
    const int loaded = load(noun, request, space, sender);
    if (loaded != StatusSuccess)
        return loaded;
    const std::string email = static_cast<SpaceUpdateNoun*>(noun)->participantEmail();
    index = space.findParticipant(email);
    if (index < 0) {
        // The address is personal: only at DEBUG.
        if (part == "Resp")
            LOG4CXX_WARN(logger(), "email of " << sender << " is not a participant of space " << space.spaceID.get());
        else
            LOG4CXX_WARN(logger(), "path of " << sender << "/" << part << " not found for space "
                         << space.spaceID.get());
        LOG4CXX_DEBUG(logger(), "the email: " << email);
        return StatusFail;
    }
    const std::string& zid = space.participants.at(index).zorbelId.get();
    // The email only picks the entry, the transport's name decides. If the path gives B's email
    // and A sent the request, the answer is StatusUnauthorized; so it is for an entry without a
    // zorbelId, which nobody can update.
    return !zid.empty() && zid == sender ? StatusSuccess : StatusUnauthorized;
}

// Writes the complete record and not just the changed part, so space must be one that load has
// filled; a partly filled one would wipe the rest.
bool TSvrP2PCntrl::UpdateSpaceStatusVerb::save(TSpaceXML& space)
{
    TXMLDoc record("");
    TSerialXML::toMessage(space, record, "/");
    return TSpaceTable::DbEntry(_server.localUserId(), TSpaceTable::KEY_GUID, space.guid.get()).save(record);
}

int TSvrP2PCntrl::UpdateSpaceStatusVerb::execute(Noun* noun, TRequest& request, TResponse&)
{
    TSpaceXML space("Space", nullptr, TTimestamp::SECONDS);
    std::string sender;
    const int loaded = load(noun, request, space, sender);
    if (loaded != StatusSuccess)
        return loaded;
    // Only the host may change the status. load lets through only a verified sender, whose zid is
    // not empty, so a space without a host takes no status from anyone.
    if (sender != hostOf(space)) {
        LOG4CXX_WARN(logger(), "status of space " << space.spaceID.get() << " from " << sender << "; refused");
        return StatusUnauthorized;
    }
    TSpaceStatusField status;
    TTimeString stamp("Timestamp", nullptr, TTimestamp::COMPACT_UTC);
    // Both values must be there before either is read; a status without its time could not be put
    // in order.
    if (!request.hasBody(status) || !request.hasBody(stamp))
        return StatusBadRequest;
    request.getBody(&status);
    request.getBody(&stamp);
    const int64_t received = stamp.get().getSeconds();
    const int64_t current = space.statusUpdateTime.get().getSeconds();
    // With a stored time of 100, a message of 99 is thrown out and one of 101 is taken. One of 100
    // is taken only while the stored status is still SPACE_CREATED, so a change within the same
    // second as the creation is not lost.
    if (received < current || (received == current && space.status.get() != SPACE_CREATED)) {
        LOG4CXX_INFO(logger(), "throwing out old or redundant space status msg");
        return StatusSuccess;
    }
    space.status.set(status.get());
    space.statusUpdateTime.setTime(stamp.get());
    return save(space) ? StatusSuccess : StatusFail;
}

int TSvrP2PCntrl::UpdateSpaceConflictsVerb::execute(Noun* noun, TRequest& request, TResponse&)
{
    TSpaceXML space("Space", nullptr, TTimestamp::SECONDS);
    int index = -1;
    const int found = loadParticipant(noun, request, space, index, "ConflictTimes");
    if (found != StatusSuccess)
        return found;
    // A reference into space, so what is written to it is part of the record that save stores.
    TSpaceXML::SpaceParticipant& participant = space.participants.at(index);
    TTimeslotList conflicts(nullptr, TTimestamp::COMPACT_UTC);
    if (!request.hasBody(conflicts))
        return StatusBadRequest;
    request.getBody(&conflicts);
    // No time is compared here, unlike for status and response: the list that arrives last
    // replaces the stored one.
    copySlots(conflicts, participant.conflictTimes);
    return save(space) ? StatusSuccess : StatusFail;
}

int TSvrP2PCntrl::UpdateSpaceResponseVerb::execute(Noun* noun, TRequest& request, TResponse&)
{
    TSpaceXML space("Space", nullptr, TTimestamp::SECONDS);
    int index = -1;
    const int found = loadParticipant(noun, request, space, index, "Resp");
    if (found != StatusSuccess)
        return found;
    TSpaceXML::SpaceParticipant& participant = space.participants.at(index);
    TSpaceResponseXML answer(nullptr, TTimestamp::COMPACT_UTC);
    if (!request.hasBody(answer))
        return StatusBadRequest;
    request.getBody(&answer);
    // Only a strictly newer answer counts: with a stored time of 100, another of 100 is discarded
    // and one of 101 is taken. Without this a late or repeated message would bring back an old
    // answer and write a second history entry.
    if (answer.timestamp.get().getSeconds() <= participant.resp.timestamp.get().getSeconds()) {
        LOG4CXX_INFO(logger(), "discarding old or redundant response update message");
        return StatusSuccess;
    }
    participant.resp.status.set(answer.status.get());
    participant.resp.timestamp.setTime(answer.timestamp.get());
    copySlots(answer.responseTimes, participant.resp.responseTimes);
    // The answer carries the full set of comments, so the stored ones are replaced and not added
    // to.
    participant.resp.comments.clear();
    for (size_t i = 0; i < answer.comments.size(); ++i) {
        participant.resp.comments.resize(1);
        TSpaceResponseComment& comment = participant.resp.comments.at(participant.resp.comments.size() - 1);
        comment.timestamp.set(answer.comments.at(i).timestamp.get());
        comment.msg = answer.comments.at(i).msg.get();
    }
    if (!save(space))
        return StatusFail;
    // Written only once the space is saved, so the history shows no response the space lacks. The
    // entry is made from the updated space, and its own save does not affect the answer.
    THistoryTable::NewEntryXML entry(HISTORY_SPACE_RESPONSE_RECEIVED, participant.fullName.get(),
                                     participant.email.get(), space);
    TXMLDoc history("");
    TSerialXML::toMessage(entry, history, "/");
    THistoryTable::DbEntry(server().localUserId()).save(history);
    // The calendar event is queued only for an answer that reports the meeting as created, and
    // only when the space has a host participant.
    if (answer.status.get() == RESPONSE_MEETING_CREATED && space.hasHostParticipant())
        server().seams().queueAddCalendarEvent(server().localUserId(), TSpaceMeetingXML(space));
    return StatusSuccess;
}
