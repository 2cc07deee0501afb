#pragma once
#include "xml/tserialxml_branch.h"
#include "xml/tserialxml_enum.h"
#include "xml/tserialxml_string.h"

// The state of an access request this user sent; its tag is given by the owner.
class TSentRequestStatus : public TSerialXML::Branch
{
public:
    enum State { NONE = 0, SENDING = 1 };
    static const int STATE_COUNT = 2;
    // "NONE", "SENDING"; "Unknown" for any other value.
    static const char* SentRequestStateString(int value);

    explicit TSentRequestStatus(const char* tag, TSerialXML::Branch* parent = nullptr)
        : Branch(tag, parent)
    {
    }

    TSerialXML::String time{"Time", this};
    TSerialXML::Enum<State> state{"State", SentRequestStateString, STATE_COUNT, this};
};
