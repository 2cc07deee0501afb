#pragma once
#include "link/xml/tserialxml.h"

namespace wexmar {

// The state of an access request that was sent; its tag is given.
class TSentRequestStatus : public TSerialXML::Branch
{
public:
    enum State { UNKNOWN = 0, SENDING = 1, REQUEST_SENT = 2 };
    static const int STATE_COUNT = 3;
    // "Unknown", "SENDING", "REQUEST_SENT"; "Unknown" for any other value.
    static const char* stateName(int value);

    TSentRequestStatus(const char* tag, TSerialXML::Branch* parent = nullptr) : Branch(tag, parent) {}

    TSerialXML::String time{"Time", this};
    TSerialXML::Enum<State> state{"State", stateName, STATE_COUNT, this};
};

}
