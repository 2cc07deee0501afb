#pragma once
#include "xml/taccessmsgbody.h"
#include "xml/tlowercaseemail.h"
#include "xml/tserialxml_bool.h"
#include "xml/tserialxml_list.h"
#include "xml/tserialxml_optional.h"

// "Request": a request for access to a contact's free/busy time, and its answer.
class TAccessRequest : public TSerialXML::Branch
{
public:
    // A person of a request; its tag is given.
    class User : public TSerialXML::Branch
    {
    public:
        User(const char* tag, TSerialXML::Branch* parent = nullptr) : Branch(tag, parent) {}

        TSerialXML::CDATAString firstName{"FirstName", this};
        TSerialXML::CDATAString lastName{"LastName", this};
        TLowerCaseEmail email{"Email", this};
    };

    // Which table a request lives in: received or sent.
    enum Kind { INCOMING = 0, OUTGOING = 1 };

    explicit TAccessRequest(TSerialXML::Branch* parent = nullptr) : Branch("Request", parent) {}
    TAccessRequest(const char*, TSerialXML::Branch* parent) : TAccessRequest(parent) {}

    // The contact the request is exchanged with.
    TSerialXML::String contactID{"ContactID", this};
    TAccessMsgBody requestBody{"RequestBody", this};
    TSerialXML::Optional<User> to{"To", this};
    TSerialXML::Optional<User> from{"From", this};
    TSerialXML::Optional<TAccessMsgBody> accessResponse{"AccessResponse", this};
    TSerialXML::Optional<TSerialXML::Bool> userViewed{"UserViewed", this};
    // The other side's user id on the network.
    TSerialXML::Optional<TSerialXML::String> zorbelID{"ZorbelID", this};
};

// "IncomingRequests" of "Request" records.
class TIncomingRequestList : public TSerialXML::List<TAccessRequest>
{
public:
    explicit TIncomingRequestList(TSerialXML::Branch* parent = nullptr) : List("IncomingRequests", "", parent) {}
};

// "OutgoingRequests" of "Request" records.
class TOutgoingRequestList : public TSerialXML::List<TAccessRequest>
{
public:
    explicit TOutgoingRequestList(TSerialXML::Branch* parent = nullptr) : List("OutgoingRequests", "", parent) {}
};
