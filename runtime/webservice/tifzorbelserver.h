/*
 * Declares the vocabulary spoken with the central web service. Request elements are TReq documents
 * tagged with an operation type, and the reply records are trees of named fields that a response
 * reader can fill. An element travels either in an unsigned request, as for registration and
 * sign-in, or in one of the signed requests inherited from the base class. The type strings and
 * field names are the wire format itself, so changing one changes what the service sees. The
 * default account facade supplies the name and password for signing.
 */
#pragma once
#include "webservice/tifzorbelserverbase.h"
#include "xml/taccountxml.h"
#include "xml/tcontactlist.h"
#include "xml/temailxml.h"
#include "xml/tloginxml.h"
#include "xml/tprofilexml.h"
#include "xml/tserialxml.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

// Forward declarations are enough here, because both types appear only as references in
// parameters.
class TCalendarEvent;
class TSpaceXML;

// The central web service's vocabulary: one request element per operation,
// the unsigned registration and sign-in requests, the reply records and the
// default account facade.
class TIfZorbelServer : public TIfZorbelServerBase
{
public:
    // Declared ahead so that each class can be defined below, outside the enclosing class, and
    // still be named by the others.
    class DefaultAccountFacade;
    class AuthenticationXML;
    class ServerRegisterXML;
    class RegistrationResponseXML;
    class SettingsResponseXML;
    class UserQueryResponseXML;
    class RegisterElement;
    class SignOnElement;
    class RenewRegistrationElement;
    class LoginElement;
    class QueryUserElement;
    class OfflineMsgDeleteElement;
    class GetSettingsElement;
    class VersionElement;
    class InviteElement;
    class OfflineMsgPostElement;
    class OfflineMsgGetElement;
    class AddSpaceElement;
    class DeleteSpaceElement;
    class UploadCalendarElement;
    class RegisterRequest;
    class SigninRequest;
    class SingleElementRequest;
    class OfflineMsgGetResponse;

    using MessageList = std::vector<std::shared_ptr<TXMLDoc>>;

    // Installs the default account facade when none is installed yet.
    TIfZorbelServer(const std::string& name, TTransportRx* receiver, TTransportTx* sender);

    // The "SubType" of an offline message of a pending-action type code.
    static std::string messageKindName(int code);
    // The fragments of an "UploadCalendar" change list ("Updates").
    static std::shared_ptr<TXMLDoc> UploadCalendarAdd(const TCalendarEvent& event,
                                                      const std::string& zorbelId);
    // The key is escaped and becomes the only child of the "Delete" fragment.
    static std::shared_ptr<TXMLDoc> UploadCalendarDel(const std::string& key);
};

// "Authentication": the credentials of a registration, kept as received.
// The expiry is read as 64-bit seconds.
class TIfZorbelServer::AuthenticationXML : public TSerialXML::Branch
{
public:
    explicit AuthenticationXML(TSerialXML::Branch* parent = nullptr) : Branch("Authentication", parent) {}
    // The name argument is ignored: the node is "Authentication" whatever the caller passes.
    AuthenticationXML(const char*, TSerialXML::Branch* parent) : AuthenticationXML(parent) {}
    // 0 when the text is not a number.
    int64_t expirationSeconds() const;

    TSerialXML::String signature{"Signature", this};
    TSerialXML::String expirationDate{"ExpirationDate", this};
    // Kept as text so that an unreadable value survives as received. Use expirationSeconds() to
    // get the number.
    TSerialXML::String expirationInSeconds{"ExpirationInSeconds", this};
};

// Adds one field to the account record and keeps the node name and fields that TAccountXML gives
// it.
class TIfZorbelServer::ServerRegisterXML : public TAccountXML
{
public:
    ServerRegisterXML() = default;
    TSerialXML::String peerId{"PeerID", this};
};

// A null parent makes this the root of its record; the authentication branch is given this object
// as parent and so sits inside "Account".
class TIfZorbelServer::RegistrationResponseXML : public TSerialXML::Branch
{
public:
    RegistrationResponseXML() : Branch("Account", nullptr) {}
    TSerialXML::String zorbelId{"ZorbelID", this};
    AuthenticationXML authentication{this};
};

// The profile hangs below "Setting" as a nested branch, so its fields are reached one level
// further down.
class TIfZorbelServer::SettingsResponseXML : public TSerialXML::Branch
{
public:
    SettingsResponseXML() : Branch("Setting", nullptr) {}
    TProfileXML profile{this};
};

// Describes a single user. A query can name several, so a caller expecting more needs one record
// for each.
class TIfZorbelServer::UserQueryResponseXML : public TSerialXML::Branch
{
public:
    UserQueryResponseXML() : Branch("User", nullptr) {}
    TSerialXML::String zorbelId{"ZorbelID", this};
    TSerialXML::String firstName{"FirstName", this};
    TSerialXML::String lastName{"LastName", this};
    TEmailXML email{this};
};

// ---- Elements

class TIfZorbelServer::RegisterElement : public TIfZorbelServerBase::RequestElement
{
public:
    RegisterElement(const TAccountXML& account, const std::string& peerId);
};

class TIfZorbelServer::SignOnElement : public TIfZorbelServerBase::RequestElement
{
public:
    // The body of a sign-in. setBody takes the node name from the record, so these fields land
    // under /TReq/Account.
    class SignInXML : public TSerialXML::Branch
    {
    public:
        SignInXML() : Branch("Account", nullptr) {}
        TSerialXML::String pwd{"Pwd", this};
        TEmailXML email{this};
        TSerialXML::String peerId{"PeerID", this};
    };
    SignOnElement(const TLoginXML& login, const std::string& peerId);
};

class TIfZorbelServer::RenewRegistrationElement : public TIfZorbelServerBase::RequestElement
{
public:
    explicit RenewRegistrationElement(const std::string& peerId);
};

// Has no body: the operation type says it all, and a signed request brings the user's identity in
// its header. Sent as a SingleElementRequest with suffix "x", it goes to "/Login/x".
class TIfZorbelServer::LoginElement : public TIfZorbelServerBase::RequestElement
{
public:
    LoginElement() : RequestElement("Login") {}
};

class TIfZorbelServer::QueryUserElement : public TIfZorbelServerBase::RequestElement
{
public:
    // Writes one "User" node, the same as a list holding just this contact.
    explicit QueryUserElement(const TContact& contact);
    // Writes one "User" node per contact in list order; an empty list leaves the element without
    // any.
    explicit QueryUserElement(const TContactList& contacts);

private:
    void addUser(const TContact& contact, int n);
};

class TIfZorbelServer::OfflineMsgDeleteElement : public TIfZorbelServerBase::RequestElement
{
public:
    // Null entries and messages without an ID are passed over, so the element can hold fewer
    // messages than the list, or none.
    explicit OfflineMsgDeleteElement(const MessageList& messages);
};

// Like LoginElement it is complete without a body. Its reply body is described by
// SettingsResponseXML.
class TIfZorbelServer::GetSettingsElement : public TIfZorbelServerBase::RequestElement
{
public:
    GetSettingsElement() : RequestElement("Settings.Get") {}
};

class TIfZorbelServer::VersionElement : public TIfZorbelServerBase::RequestElement
{
public:
    explicit VersionElement(const std::string& version);
};

class TIfZorbelServer::InviteElement : public TIfZorbelServerBase::RequestElement
{
public:
    // All three arguments are strings, so the compiler will not notice a swapped order: first
    // name, last name, then address.
    InviteElement(const std::string& firstName, const std::string& lastName,
                  const std::string& email);
};

class TIfZorbelServer::OfflineMsgPostElement : public TIfZorbelServerBase::RequestElement
{
public:
    // Decides whether the recipient is written as "ZorbelID" or "Email". The constructor takes a
    // plain int, so the compiler accepts other values and only the assertion there checks them.
    enum RecipientKind { ByZorbelId = 0, ByEmail = 1 };
    OfflineMsgPostElement(int recipientKind, const std::string& recipient, int messageKind,
                          TXMLDoc& content);
};

// OfflineMsgGetResponse is built with the same type string; the two must be changed together.
class TIfZorbelServer::OfflineMsgGetElement : public TIfZorbelServerBase::RequestElement
{
public:
    OfflineMsgGetElement() : RequestElement("ManageMessage.Get") {}
};

class TIfZorbelServer::AddSpaceElement : public TIfZorbelServerBase::RequestElement
{
public:
    // The space is copied before its times are rewritten, so the argument is not modified.
    explicit AddSpaceElement(const TSpaceXML& space);
};

class TIfZorbelServer::DeleteSpaceElement : public TIfZorbelServerBase::RequestElement
{
public:
    explicit DeleteSpaceElement(const std::string& spaceId);
};

class TIfZorbelServer::UploadCalendarElement : public TIfZorbelServerBase::RequestElement
{
public:
    // The list's own root node is nested below TReq, after which the element no longer needs
    // further nodes.
    explicit UploadCalendarElement(TXMLDoc& changes);
};

// ---- Requests

class TIfZorbelServer::RegisterRequest : public TIfZorbelServerBase::ZorbelMsg
{
public:
    // Derives from ZorbelMsg, not SecureZorbelMsg, so no X-WSSE header is added and no account
    // facade is consulted.
    RegisterRequest(const TAccountXML& account, const std::string& peerId);
};

class TIfZorbelServer::SigninRequest : public TIfZorbelServerBase::ZorbelMsg
{
public:
    // Here the password itself is in the document, in place of a digest, which makes
    // carriesSecret() answer true.
    SigninRequest(const TLoginXML& login, const std::string& peerId);
};

// Inherits the base's constructors under the same name, giving this class a request type of its
// own that hides the base's.
class TIfZorbelServer::SingleElementRequest : public TIfZorbelServerBase::SingleElementRequest
{
public:
    using TIfZorbelServerBase::SingleElementRequest::SingleElementRequest;
};

// The offline messages of a "ManageMessage.Get" reply.
class TIfZorbelServer::OfflineMsgGetResponse : public TIfZorbelServerBase::ResponseElement
{
public:
    explicit OfflineMsgGetResponse(TCommandMsgBase& reply)
        : ResponseElement("ManageMessage.Get", reply), _reply(reply) {}
    // Appends one new document per "Message", in document order.
    void getMessages(MessageList& messages) const;

private:
    // Refers to the same reply as the base reader, whose own reference is private and out of reach
    // here.
    TCommandMsgBase& _reply;
};

// Signs with the user's ZorbelID and stored password.
class TIfZorbelServer::DefaultAccountFacade : public TIfZorbelServerBase::AccountFacade
{
public:
    // Runs while a signed request is being constructed. One instance serves all requests and holds
    // no state, so nothing of one user stays behind for the next.
    void getCredentials(const std::string& userId, std::string& userName,
                        std::string& password) override;
};
