/*
 * Builds and reads the requests that users send each other. A UserPipeRequest holds a P2P node
 * with two children: SRC names the sender, and Data holds records that are found by their element
 * name. The request classes derived from it choose path and method and place at most one record
 * through setData; the receiver wraps the message it got and reads it with getSrc and getData.
 * UpdateSpace derives from TRequest directly, has no such node and is marked asynchronous.
 */
#include "p2p/tifp2pcntrl_requests.h"

#include "base/ttimestamp.h"
#include "xml/tserialxml.h"
#include "xml/tspacexml.h"

namespace {
const char* const kSrc = "P2P/SRC";
const char* const kData = "P2P/Data";
}

// ---- UserPipeRequest

TIfP2PCntrl::UserPipeRequest::UserPipeRequest(const std::string& email, const std::string& zorbelId,
                                              const std::string& path, const std::string& method,
                                              const TSerialXML::Leaf* data)
    : TRequest(path, method)
{
    RequestSrc src;
    src.zid = zorbelId;
    src.email = email;
    // Parents are added before their children, as each addNode names the path of its parent. Data
    // is created even without a record, so a request that carries none has an empty node.
    addNode(getElementPath(0), "P2P");
    addNode(nodePath("P2P"), "SRC");
    addNode(nodePath("P2P"), "Data");
    TSerialXML::toMessage(src, *this, nodePath(kSrc));
    if (data)
        setData(*data);
}

TIfP2PCntrl::UserPipeRequest::UserPipeRequest(TCommandMsgBase& received)
{
    // The getters look into this object's own document, so the received one has to be copied in
    // first.
    copyDocument(received);
}

std::string TIfP2PCntrl::UserPipeRequest::nodePath(const std::string& tail)
{
    return getElementPath(0, tail);
}

// Returns false and leaves src as it was when the node is missing.
bool TIfP2PCntrl::UserPipeRequest::getSrc(RequestSrc& src)
{
    if (!exists(nodePath(kSrc)))
        return false;
    TSerialXML::fromMessage(src, *this, nodePath(kSrc));
    return true;
}

bool TIfP2PCntrl::UserPipeRequest::getData(TSerialXML::Leaf& record)
{
    // The record's own name picks the node: a TFreeBusyXML is looked up under P2P/Data/BuddyData.
    // Reader and writer therefore have to use records of the same name.
    const std::string path = nodePath(std::string(kData) + "/" + record.name());
    if (!exists(path))
        return false;
    TSerialXML::fromMessage(record, *this, path);
    return true;
}

void TIfP2PCntrl::UserPipeRequest::setData(const TSerialXML::Leaf& record)
{
    // Missing nodes are added from the top down, so this also works on a received document that
    // lacks them.
    if (!exists(nodePath(kData))) {
        if (!exists(nodePath("P2P")))
            addNode(getElementPath(0), "P2P");
        addNode(nodePath("P2P"), "Data");
    }
    const std::string path = nodePath(std::string(kData) + "/" + record.name());
    // An existing node of that name is used again and not added twice; records with other names
    // are placed beside it.
    if (!exists(path))
        addNode(nodePath(kData), record.name());
    TSerialXML::toMessage(record, *this, path);
}

bool TIfP2PCntrl::UserPipeRequest::hasBuddyData()
{
    // Tests only that the node is there, not what it contains. The name must match the one
    // TFreeBusyXML gives its branch.
    return exists(nodePath(std::string(kData) + "/BuddyData"));
}

// ---- the requests

TIfP2PCntrl::FreeBusyRequest::FreeBusyRequest(const std::string& email, const std::string& zorbelId,
                                              const std::string& askedId)
    : UserPipeRequest(email, zorbelId, "/UserPipe/FBFile", "POST")
{
    // Names the user whose busy time is wanted; the sender's own id is in SRC.
    TSerialXML::String asked("ZorbelID");
    asked = askedId;
    setData(asked);
}

TIfP2PCntrl::AccessRequest::AccessRequest(const std::string& email, const std::string& zorbelId,
                                          const std::string& method, const TAccessRequest* request)
    : UserPipeRequest(email, zorbelId, "/AccessRequest", method)
{
    // A deletion is fully described by its path, method and sender, so it carries no record even
    // if one is given.
    if (method == "DELETE" || !request)
        return;
    // Filed by the receiver under its own contact of the sender.
    TAccessRequest copy;
    // The copy comes first and the sender's ids after it; the other way round they would be
    // overwritten by those of the original request.
    copy.copyFrom(*request);
    copy.contactID = email;
    copy.zorbelID.set(zorbelId);
    setData(copy);
}

TIfP2PCntrl::AccessResponse::AccessResponse(const std::string& email, const std::string& zorbelId,
                                            const std::string& method, const TAccessMsgBody& response)
    : UserPipeRequest(email, zorbelId, "/AccessResponse", method)
{
    // Copied into this type because setData names the node after the record it is given.
    TAccessMsgBody::AccessResponse record;
    record.copyFrom(response);
    setData(record);
}

TIfP2PCntrl::AccessGranted::AccessGranted(const std::string& email, const std::string& zorbelId, int level)
    : UserPipeRequest(email, zorbelId, "/AccessNotification", "PUT")
{
    // What the sender grants is remote access from the receiver's point of view. The level is cast
    // without a range check, so the caller must pass a valid TAccessLevel.
    TAccessMsgBody::AccessLevel remote("RemoteAccess", nullptr);
    remote = static_cast<TAccessLevel>(level);
    setData(remote);
}

TIfP2PCntrl::AccessQuery::AccessQuery(const std::string& email, const std::string& zorbelId)
    : UserPipeRequest(email, zorbelId, "/AccessQuery", "POST")
{
}

TIfP2PCntrl::AddRemoteSpace::AddRemoteSpace(const std::string& email, const std::string& zorbelId,
                                            const TSpaceXML& space)
    : UserPipeRequest(email, zorbelId, "AddSpace", "POST", &space)
{
}

// ---- UpdateSpace

TIfP2PCntrl::UpdateSpace::UpdateSpace(ParticipantForm form, const std::string& spaceId,
                                      const std::string& participantEmail, const TSerialXML::Leaf& record)
    : TRequest("/Spaces/" + spaceId + "/Space/Participants/" + participantEmail + "/Participant/"
                   + (form == RESPONSE ? "Resp" : "ConflictTimes"),
               "POST", &record)
{
    // For space "s1" and participant "pat" the path is
    // /Spaces/s1/Space/Participants/pat/Participant/Resp with the form RESPONSE, and ends in
    // ConflictTimes with any other form.
    setAsync();
}

TIfP2PCntrl::UpdateSpace::UpdateSpace(const std::string& spaceId, const TSerialXML::Leaf& status,
                                      const TTimestamp& statusTime)
    : TRequest("/Spaces/" + spaceId + "/Space/Status", "POST", &status)
{
    // The status goes in through the base constructor; its time is set here as a record of its
    // own, in the compact UTC form.
    TSerialXML::String stamp("Timestamp");
    stamp = statusTime.toString(TTimestamp::COMPACT_UTC);
    setBody(stamp, 0);
    setAsync();
}
