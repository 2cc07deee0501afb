/*
 * Holds one contact's sharing status, with a local and a remote access level that use the same
 * name table. Output follows declaration order; a new entry writes False, None twice and an empty
 * Groups.
 */
#pragma once
#include "link/records/taccesslevel.h"
#include "link/records/tsentrequeststatus.h"

namespace wexmar {

// "StatusEntry": the sharing status of one contact (the runtime writes
// "ZorbelID" second and a "RecvRequest" flag last).
class TStatusEntryXML : public TSerialXML::Branch
{
public:
    explicit TStatusEntryXML(TSerialXML::Branch* parent = nullptr) : Branch("StatusEntry", parent) {}
    TStatusEntryXML(const char*, TSerialXML::Branch* parent) : TStatusEntryXML(parent) {}

    TSerialXML::String contactID{"ContactID", this};
    TSerialXML::String fullName{"FullName", this};
    TSerialXML::Bool onZorbel{"OnZorbel", this};
    TSerialXML::Enum<TAccessLevel> localAccess{"LocalAccess", accessLevelName, ACCESS_LEVEL_COUNT, this};
    TSerialXML::Enum<TAccessLevel> remoteAccess{"RemoteAccess", accessLevelName, ACCESS_LEVEL_COUNT, this};
    TSerialXML::List<TSerialXML::String> groups{"Groups", "Group", this};
    // Stays out of the XML until present; the tag comes from here, since TSentRequestStatus has
    // none of its own.
    TSerialXML::Optional<TSentRequestStatus> sentRequest{"SentRequest", this};
};

}
