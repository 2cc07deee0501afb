#pragma once
#include "xml/taccesslevel.h"
#include "xml/tsentrequeststatus.h"
#include "xml/tserialxml_bool.h"
#include "xml/tserialxml_list.h"
#include "xml/tserialxml_optional.h"

// "StatusEntry": the sharing status of one contact.
class TStatusEntryXML : public TSerialXML::Branch
{
public:
    explicit TStatusEntryXML(TSerialXML::Branch* parent = nullptr) : Branch("StatusEntry", parent) {}
    TStatusEntryXML(const char*, TSerialXML::Branch* parent) : TStatusEntryXML(parent) {}

    TSerialXML::String contactID{"ContactID", this};
    // The contact's user id on the network.
    TSerialXML::String zorbelID{"ZorbelID", this};
    // The contact is a user of the system.
    TSerialXML::Bool onZorbel{"OnZorbel", this};
    // What this user grants the contact.
    TSerialXML::Enum<TAccessLevel> localAccess{"LocalAccess", AccessLevelString, ACCESS_LEVEL_COUNT, this};
    // What the contact grants this user.
    TSerialXML::Enum<TAccessLevel> remoteAccess{"RemoteAccess", AccessLevelString, ACCESS_LEVEL_COUNT, this};
    TSerialXML::List<TSerialXML::String> groups{"Groups", "Group", this};
    TSerialXML::Optional<TSentRequestStatus> sentRequest{"SentRequest", this};
    // A request from the contact is waiting.
    TSerialXML::Bool recvRequest{"RecvRequest", this};
};
