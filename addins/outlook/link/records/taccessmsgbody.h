#pragma once
#include "link/records/taccesslevel.h"
#include "link/xml/tserialxml.h"

namespace wexmar {

// The message of an access request or of its answer; its tag is given.
class TAccessMsgBody : public TSerialXML::Branch
{
public:
    class AccessResponse;

    TAccessMsgBody(const char* tag, TSerialXML::Branch* parent = nullptr) : Branch(tag, parent) {}

    TSerialXML::Enum<TAccessLevel> accessLevel{"AccessLevel", accessLevelName, ACCESS_LEVEL_COUNT, this};
    TSerialXML::String message{"Message", this};
    TSerialXML::String timestamp{"Timestamp", this};
};

// A message body whose tag is always "AccessResponse".
class TAccessMsgBody::AccessResponse : public TAccessMsgBody
{
public:
    explicit AccessResponse(TSerialXML::Branch* parent = nullptr) : TAccessMsgBody("AccessResponse", parent) {}
    AccessResponse(const char*, TSerialXML::Branch* parent) : AccessResponse(parent) {}
};

}
