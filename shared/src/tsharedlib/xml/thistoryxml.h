#pragma once
#include "xml/thistorybodyfield.h"
#include "xml/tlowercaseemail.h"
#include "xml/tserialxml_branch.h"
#include "xml/tserialxml_dateandtime.h"
#include "xml/tserialxml_enum.h"
#include "xml/tserialxml_list.h"

// What a history entry tells.
enum THistoryType {
    HISTORY_REMOTE_ACCESS_CHANGE = 0,
    HISTORY_LOCAL_ACCESS_CHANGE = 1,
    HISTORY_ACCESS_REQUEST_SENT = 2,
    HISTORY_ACCESS_REQUEST_RECEIVED = 3,
    HISTORY_ACCESS_RESPONSE_SENT = 4,
    HISTORY_ACCESS_RESPONSE_RECEIVED = 5,
    HISTORY_SPACE_RESPONSE_RECEIVED = 6
};
const int HISTORY_TYPE_COUNT = 7;

// The type name; "" and an ERROR line on "Zorbel.Error" for other values.
const char* GetHistoryTypeString(int value);

// "Message": one notification in the user's history.
class THistoryXML : public TSerialXML::Branch
{
public:
    explicit THistoryXML(TSerialXML::Branch* parent = nullptr) : Branch("Message", parent) {}
    THistoryXML(const char*, TSerialXML::Branch* parent) : THistoryXML(parent) {}

    TSerialXML::DateAndTime timestamp{"Timestamp", this, TTimestamp::RFC822};
    TSerialXML::Enum<THistoryType> type{"Type", GetHistoryTypeString, HISTORY_TYPE_COUNT, this};
    THistoryBodyField body{"Body", this};
    // The other person.
    TSerialXML::String fullName{"FullName", this};
    TLowerCaseEmail email{"Email", this};
    TSerialXML::String entryID{"EntryID", this};
    TSerialXML::String acknowledge{"Acknowledge", this};
};

// "Messages" of "Message" records.
class THistoryList : public TSerialXML::List<THistoryXML>
{
public:
    explicit THistoryList(TSerialXML::Branch* parent = nullptr) : List("Messages", "Message", parent) {}
};
