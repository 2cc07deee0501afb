#pragma once
// The requests of the control plane. A user-pipe request names its sender in
// "P2P"/"SRC" under the request element and carries its records under
// "P2P"/"Data", each under its own tag.
#include "command/trequest.h"
#include "p2p/tifp2pcntrl.h"
#include "xml/taccessmsgbody.h"
#include "xml/taccessrequest.h"
#include "xml/tlowercaseemail.h"
#include "xml/tserialxml_string.h"

#include <cstdint>
#include <string>

class TBuddyGroup;
class TFreeBusyXML;
class TP2P;
class TSpaceXML;
class TTimestamp;

// "SRC": who sent a request; the server answers through the channel to "zid".
class TIfP2PCntrl::RequestSrc : public TSerialXML::Branch
{
public:
    explicit RequestSrc(TSerialXML::Branch* parent = nullptr) : Branch("SRC", parent) {}
    RequestSrc(const char*, TSerialXML::Branch* parent) : RequestSrc(parent) {}

    TLowerCaseEmail email{"email", this};
    TSerialXML::String zid{"zid", this};
};

class TIfP2PCntrl::UserPipeRequest : public TRequest
{
public:
    // The sender's address (stored in lower case) and network user id.
    UserPipeRequest(const std::string& email, const std::string& zorbelId, const std::string& path,
                    const std::string& method, const TSerialXML::Leaf* data = nullptr);
    // A received envelope, read through the same accessors.
    explicit UserPipeRequest(TCommandMsgBase& received);

    // False (record unchanged) when the node is missing.
    bool getSrc(RequestSrc& src);
    bool getData(TSerialXML::Leaf& record);
    // Adds the record's node under "Data", or replaces the one of its tag.
    void setData(const TSerialXML::Leaf& record);
    bool hasBuddyData();

    // Adds the sender's "BuddyData" when its own group has a free/busy file.
    void attachBuddyData(TP2P& binding, const std::string& localUserId);
    void attachBuddyData(TBuddyGroup& ownGroup);
    // Stores a received "BuddyData" as the sender's copy in the receiver's
    // context: only for a contact whose stored ZID is the sender's and who
    // grants the receiver access. False when nothing was stored.
    bool applyBuddyData(TP2P& binding, const std::string& localUserId);
    bool applyBuddyData(const std::string& localUserId, TBuddyGroup& senderGroup);

    // The busy events of the group's file without summaries, stamped with the
    // group's data time; false when the group has no file.
    static bool fillBuddyData(TBuddyGroup& group, TFreeBusyXML& data);
    // Imports the events into the group's file and takes over the record's
    // time stamp, which a refused import leaves alone.
    static bool storeBuddyData(TBuddyGroup& group, const TFreeBusyXML& data);

private:
    std::string nodePath(const std::string& tail);
};

// "/UserPipe/FBFile": asks for the free/busy of a network user.
class TIfP2PCntrl::FreeBusyRequest : public TIfP2PCntrl::UserPipeRequest
{
public:
    FreeBusyRequest(const std::string& email, const std::string& zorbelId, const std::string& askedId);
};

// "/AccessRequest": POST or PUT with the sender's outgoing request, filed by
// the receiver under its contact of the sender; DELETE withdraws it.
class TIfP2PCntrl::AccessRequest : public TIfP2PCntrl::UserPipeRequest
{
public:
    AccessRequest(const std::string& email, const std::string& zorbelId, const std::string& method,
                  const TAccessRequest* request = nullptr);
};

// "/AccessResponse" with the "AccessResponse" record.
class TIfP2PCntrl::AccessResponse : public TIfP2PCntrl::UserPipeRequest
{
public:
    AccessResponse(const std::string& email, const std::string& zorbelId, const std::string& method,
                   const TAccessMsgBody& response);
};

// "/AccessNotification": the level the sender grants the receiver.
class TIfP2PCntrl::AccessGranted : public TIfP2PCntrl::UserPipeRequest
{
public:
    AccessGranted(const std::string& email, const std::string& zorbelId, int level);
};

// "/AccessQuery": asks the receiver for the level it grants.
class TIfP2PCntrl::AccessQuery : public TIfP2PCntrl::UserPipeRequest
{
public:
    AccessQuery(const std::string& email, const std::string& zorbelId);
};

// "AddSpace" (no leading "/"): a new space of which the receiver is a participant.
class TIfP2PCntrl::AddRemoteSpace : public TIfP2PCntrl::UserPipeRequest
{
public:
    AddRemoteSpace(const std::string& email, const std::string& zorbelId, const TSpaceXML& space);
};

// A change of a space sent without waiting for an answer, and without "P2P".
class TIfP2PCntrl::UpdateSpace : public TRequest
{
public:
    enum ParticipantForm { RESPONSE = 0, CONFLICTS = 1 };

    // A participant's "Resp" or "ConflictTimes".
    UpdateSpace(ParticipantForm form, const std::string& spaceId, const std::string& participantEmail,
                const TSerialXML::Leaf& record);
    // The space's "Status" and its time.
    UpdateSpace(const std::string& spaceId, const TSerialXML::Leaf& status, const TTimestamp& statusTime);
};
