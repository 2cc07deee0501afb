/*
 * Turns the runtime's accounts, contacts, messages, spaces and calendar changes into the XML the
 * central web service reads. Each element constructor fills its own TReq document, either node by
 * node or by writing a record through setBody, and a request then takes that element into its
 * TMsg. Registration and sign-in build their element and request together, while the other
 * elements are left for the caller to place in a request. Signed requests reach back here through
 * the default account facade, which asks the TWebServiceHost for credentials, so that host has to
 * exist first.
 */
#include "webservice/tifzorbelserver.h"

#include "log/tassert.h"
#include "security/tdataformat.h"
#include "security/tbase64.h"
#include "webservice/twebservicehost.h"
#include "xml/tcalendarevent.h"
#include "xml/tspacexml.h"

#include <cerrno>
#include <cstdlib>

namespace {
using TSerialXML::escapeXML;
}

TIfZorbelServer::TIfZorbelServer(const std::string& name, TTransportRx* receiver,
                                 TTransportTx* sender)
    : TIfZorbelServerBase(name, receiver, sender)
{
    // Installed once and kept for the life of the process.
    static DefaultAccountFacade facade;
    // installAccountFacade swaps the pointer in only while it is still null, so a facade installed
    // earlier stays in place and constructing further servers changes nothing.
    installAccountFacade(&facade);
}

void TIfZorbelServer::DefaultAccountFacade::getCredentials(const std::string& userId,
                                                           std::string& userName,
                                                           std::string& password)
{
    // Holding the shared pointer locally keeps the host alive until the call returns.
    // SecureZorbelMsg's constructor ends up here, so a signed request can be built only once the
    // host is there.
    std::shared_ptr<TWebServiceHost> host = TWebServiceHost::get();
    TASSERT(webLogger(), host);
    host->getCredentials(userId, userName, password);
}

// An unlisted code gives "TypeUnknown" rather than an error, and OfflineMsgPostElement sends that
// text as it is. Code 5, for example, becomes "GrantAccess".
std::string TIfZorbelServer::messageKindName(int code)
{
    switch (code) {
    case 4: return "SendResponse";
    case 5: return "GrantAccess";
    case 6: return "AccessQuery";
    case 7: return "SendRequest";
    case 8: return "SpaceAdd";
    default: return "TypeUnknown";
    }
}

// Reads the whole text as one decimal number: "3600" gives 3600, while "3600s", an empty text or a
// number beyond 64 bits gives 0. A caller therefore cannot tell a received "0" from an unreadable
// value. A negative number is returned as it stands.
int64_t TIfZorbelServer::AuthenticationXML::expirationSeconds() const
{
    const std::string& text = expirationInSeconds.get();
    if (text.empty())
        return 0;
    char* end = nullptr;
    // strtoll sets errno on overflow but does not clear it on success, so an old ERANGE would
    // otherwise reject a good number.
    errno = 0;
    const long long value = std::strtoll(text.c_str(), &end, 10);
    // The three tests catch overflow, a text without digits, and characters left over after the
    // number.
    if (errno == ERANGE || end == text.c_str() || *end != '\0')
        return 0;
    return value;
}

// ---- Elements

TIfZorbelServer::RegisterElement::RegisterElement(const TAccountXML& account,
                                                  const std::string& peerId)
    : RequestElement("Register")
{
    // The record adds PeerID to the account's fields, so both travel under one body node. It can
    // be a local because setBody writes it into this document before the constructor ends.
    ServerRegisterXML record;
    record.copyFrom(account);
    record.peerId = peerId;
    setBody(record);
}

TIfZorbelServer::SignOnElement::SignOnElement(const TLoginXML& login, const std::string& peerId)
    : RequestElement("Signin")
{
    SignInXML record;
    // The password is sent in the body under "Pwd", the name ZorbelMsg::carriesSecret searches
    // for. Renaming that field would hide the request from that check.
    record.pwd = login.pwd.get();
    record.email.pri.set(login.email.get());
    record.peerId = peerId;
    setBody(record);
}

TIfZorbelServer::RenewRegistrationElement::RenewRegistrationElement(const std::string& peerId)
    : RequestElement("Register.Renew")
{
    addNode("/TReq", "Account");
    // Text from a caller is escaped before addChild. Values put into a record for setBody are
    // assigned without that step.
    addChild("/TReq/Account", "PeerID", escapeXML(peerId));
}

TIfZorbelServer::QueryUserElement::QueryUserElement(const TContact& contact)
    : RequestElement("QueryUser")
{
    addUser(contact, 0);
}

TIfZorbelServer::QueryUserElement::QueryUserElement(const TContactList& contacts)
    : RequestElement("QueryUser")
{
    int n = 0;
    for (size_t i = 0; i < contacts.size(); ++i)
        addUser(contacts.at(i), n++);
}

// n counts from zero, but XPath positions count from one: n = 0 addresses /TReq/User[1]. The path
// finds the node just added only if calls pass 0, 1, 2 and so on without a gap.
void TIfZorbelServer::QueryUserElement::addUser(const TContact& contact, int n)
{
    addNode("/TReq", "User");
    const std::string user = "/TReq/User[" + std::to_string(n + 1) + "]";
    // The primary address and the alternates all become "Email" siblings, so only their order
    // tells them apart. The primary one has to be written first.
    addChild(user, "Email", escapeXML(contact.email.pri.get()));
    for (size_t i = 0; i < contact.email.alts.size(); ++i)
        addChild(user, "Email", escapeXML(contact.email.alts.at(i).get()));
}

TIfZorbelServer::OfflineMsgDeleteElement::OfflineMsgDeleteElement(const MessageList& messages)
    : RequestElement("ManageMessage.Delete")
{
    // Counts the Message nodes written, not the list positions. Of three messages where the second
    // has no ID, the first and third become Message[1] and Message[2]; using the list index would
    // address a Message[3] that was never added.
    int n = 0;
    for (const auto& message : messages) {
        if (!message)
            continue;
        const std::string id = message->getAttribute("/Message", "ID");
        if (id.empty())
            continue;
        addNode("/TReq", "Message");
        setAttribute("/TReq/Message[" + std::to_string(++n) + "]", "ID", id);
    }
}

TIfZorbelServer::VersionElement::VersionElement(const std::string& version)
    : RequestElement("Versioning")
{
    addChild("/TReq", "ClientVersion", escapeXML(version));
}

TIfZorbelServer::InviteElement::InviteElement(const std::string& firstName,
                                              const std::string& lastName,
                                              const std::string& email)
    : RequestElement("SendInvite")
{
    // Built from the outside in, since each later call names its parent by a path that must
    // already be there.
    addNode("/TReq", "Invitations");
    addNode("/TReq/Invitations", "To");
    addChild("/TReq/Invitations/To", "Email", escapeXML(email));
    addChild("/TReq/Invitations/To", "FirstName", escapeXML(firstName));
    addChild("/TReq/Invitations/To", "LastName", escapeXML(lastName));
}

TIfZorbelServer::OfflineMsgPostElement::OfflineMsgPostElement(int recipientKind,
                                                              const std::string& recipient,
                                                              int messageKind, TXMLDoc& content)
    : RequestElement("ManageMessage.Put")
{
    TASSERT(webLogger(), recipientKind == ByZorbelId || recipientKind == ByEmail);
    addNode("/TReq", "Message");
    setAttribute("/TReq/Message", "Type", "Offline");
    setAttribute("/TReq/Message", "SubType", messageKindName(messageKind));
    addNode("/TReq/Message", "Recipient");
    // Every kind other than ByZorbelId would be written as "Email", which is why the kind is
    // asserted first.
    addChild("/TReq/Message/Recipient", recipientKind == ByZorbelId ? "ZorbelID" : "Email",
             escapeXML(recipient));
    const std::string text = content.toString();
    // The limit is in bytes of serialised XML: 99 bytes are only Base64 coded, 100 are compressed
    // as well. Compressing very short texts gains little or nothing. Base64 is in both chains
    // because compressed bytes could not stand in XML text.
    TDataFormat chain(text.size() < 100 ? "BASE64" : "ZLIB.BASE64");
    // The receiver learns from "EC" which chain to undo, so the attribute is taken from the chain
    // that does the encoding.
    setAttribute("/TReq/Message", "EC", chain.chainName());
    TDataCoder::Buffer encoded;
    size_t length = 0;
    const bool encodedOk = chain.encode(reinterpret_cast<const unsigned char*>(text.data()),
                                        text.size(), encoded, length);
    TASSERT(webLogger(), encodedOk);
    // The string is built from the returned length, so the buffer need not end in a zero byte.
    addChild("/TReq/Message", "Body",
             escapeXML(std::string(reinterpret_cast<const char*>(encoded.get()), length)));
}

namespace {
// A time the space keeps as text, written again in the wire's form.
void toCompact(TTimeString& field, int from)
{
    // Text already in the wire's form is left alone, and an empty field stays empty instead of
    // being parsed as a time.
    if (from != TTimestamp::COMPACT_UTC && !field.text().empty())
        field.setTime(TTimestamp(field.text(), from));
}
}

TIfZorbelServer::AddSpaceElement::AddSpaceElement(const TSpaceXML& space)
    : RequestElement("ZorbelSpace.Put")
{
    // The service reads every time of a space in the compact UTC form,
    // whatever form the space was stored in.
    TSpaceXML wire("Space", nullptr, TTimestamp::COMPACT_UTC);
    // The conversions below work on this copy, so the caller's space keeps its own format. They
    // have to follow the copy, because they rewrite the text it brings in, reading it in the
    // source's format.
    wire.copyFrom(space);
    toCompact(wire.statusUpdateTime, space.format());
    for (size_t i = 0; i < wire.participants.size(); ++i)
        toCompact(wire.participants.at(i).resp.timestamp, space.format());
    setBody(wire);
}

TIfZorbelServer::DeleteSpaceElement::DeleteSpaceElement(const std::string& spaceId)
    : RequestElement("ZorbelSpace.Delete")
{
    addChild("/TReq", "SpaceID", escapeXML(spaceId));
}

TIfZorbelServer::UploadCalendarElement::UploadCalendarElement(TXMLDoc& changes)
    : RequestElement("UploadCalendar")
{
    addSubXml("/TReq", changes);
}

std::shared_ptr<TXMLDoc> TIfZorbelServer::UploadCalendarAdd(const TCalendarEvent& event,
                                                           const std::string& zorbelId)
{
    auto fragment = std::make_shared<TXMLDoc>("Update");
    fragment->addNode("/Update", "CalendarEvent");
    const std::string path = "/Update/CalendarEvent";
    // Without a ZorbelID the node is left out altogether, whereas a missing summary is still sent
    // as an empty "Summary".
    if (!zorbelId.empty())
        fragment->addChild(path, "ZorbelID", escapeXML(zorbelId));
    fragment->addChild(path, "EventID", escapeXML(event.eventID.get()));
    fragment->addChild(path, "Start", event.dtStart.get().toString(TTimestamp::COMPACT_UTC));
    fragment->addChild(path, "End", event.dtEnd.get().toString(TTimestamp::COMPACT_UTC));
    fragment->addChild(path, "Summary",
                       event.summary.isPresent() ? escapeXML(event.summary.get()) : "");
    return fragment;
}

std::shared_ptr<TXMLDoc> TIfZorbelServer::UploadCalendarDel(const std::string& key)
{
    auto fragment = std::make_shared<TXMLDoc>("Delete");
    fragment->addChild("/Delete", "Key", escapeXML(key));
    return fragment;
}

// ---- Requests and replies

TIfZorbelServer::RegisterRequest::RegisterRequest(const TAccountXML& account,
                                                  const std::string& peerId)
    : ZorbelMsg("/Register")
{
    // The element ends with this constructor, so the request must hold the content itself once
    // addElement returns.
    RegisterElement element(account, peerId);
    addElement(element);
}

TIfZorbelServer::SigninRequest::SigninRequest(const TLoginXML& login, const std::string& peerId)
    : ZorbelMsg("/Signin")
{
    SignOnElement element(login, peerId);
    addElement(element);
}

void TIfZorbelServer::OfflineMsgGetResponse::getMessages(MessageList& messages) const
{
    const std::string messagePath = path("Message");
    // A reply without messages leaves the caller's list as it was; getValues is called only for a
    // path that occurs.
    if (_reply.count(messagePath) > 0)
        _reply.getValues(messagePath, messages);
}
