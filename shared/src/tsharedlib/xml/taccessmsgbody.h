#pragma once
#include "xml/taccesslevel.h"
#include "xml/tserialxml_branch.h"
#include "xml/tserialxml_cdatastring.h"
#include "xml/tserialxml_enum.h"
#include "xml/tserialxml_string.h"

// The message of an access request or of its response; its tag is given.
class TAccessMsgBody : public TSerialXML::Branch
{
public:
    // "None", "FreeBusy".
    class AccessLevel : public TSerialXML::Enum<TAccessLevel>
    {
    public:
        AccessLevel(const char* tag, TSerialXML::Branch* parent)
            : Enum(tag, AccessLevelString, ACCESS_LEVEL_COUNT, parent)
        {
        }
        AccessLevel(const AccessLevel&) = default;
        AccessLevel& operator=(const AccessLevel& other)
        {
            set(other.get());
            return *this;
        }
        using Enum::operator=;
    };
    class AccessResponse;

    TAccessMsgBody(const char* tag, TSerialXML::Branch* parent = nullptr) : Branch(tag, parent) {}

    AccessLevel accessLevel{"AccessLevel", this};
    // The text the user typed.
    TSerialXML::CDATAString message{"Message", this};
    TSerialXML::String timestamp{"Timestamp", this};
};

// A message body whose tag is always "AccessResponse".
class TAccessMsgBody::AccessResponse : public TAccessMsgBody
{
public:
    explicit AccessResponse(TSerialXML::Branch* parent = nullptr) : TAccessMsgBody("AccessResponse", parent) {}
    AccessResponse(const char*, TSerialXML::Branch* parent) : AccessResponse(parent) {}
};
