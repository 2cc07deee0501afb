/*
 * Describes an access request as an XML branch whose fields attach themselves through the parent
 * pointer. A new request writes ContactID and RequestBody, while the five optional fields stay out
 * until present. Output follows declaration order, so moving a member changes the XML.
 */
#pragma once
#include "link/records/taccessmsgbody.h"

namespace wexmar {

// "Request": an access request between contacts.
class TAccessRequest : public TSerialXML::Branch
{
public:
    // A person of a request; its tag is given.
    class User : public TSerialXML::Branch
    {
    public:
        User(const char* tag, TSerialXML::Branch* parent = nullptr) : Branch(tag, parent) {}

        TSerialXML::String firstName{"FirstName", this};
        TSerialXML::String lastName{"LastName", this};
        TSerialXML::String email{"Email", this};
    };

    explicit TAccessRequest(TSerialXML::Branch* parent = nullptr) : Branch("Request", parent) {}
    TAccessRequest(const char*, TSerialXML::Branch* parent) : TAccessRequest(parent) {}

    TSerialXML::String contactID{"ContactID", this};
    TAccessMsgBody requestBody{"RequestBody", this};
    // User takes its tag from the field, so one type serves both To and From.
    TSerialXML::Optional<User> to{"To", this};
    TSerialXML::Optional<User> from{"From", this};
    TSerialXML::Optional<TAccessMsgBody> accessResponse{"AccessResponse", this};
    TSerialXML::Optional<TSerialXML::Bool> userViewed{"UserViewed", this};
    TSerialXML::Optional<TSerialXML::String> zorbelID{"ZorbelID", this};
};

}
