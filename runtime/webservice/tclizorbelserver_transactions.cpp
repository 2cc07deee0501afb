/*
 * Implements the exchanges between the client and the web service, from registration and sign-in
 * to offline messages and contact look-up. A constructor builds the complete request and hands it
 * to the base class, and clone() makes a new transaction for the same work. In onSuccess() a reply
 * is read into a typed object, its values are stored through the web service host, and then an
 * event is posted to the user's state machine. That order matters, since whoever handles the event
 * may ask the host for the new values. The host is looked up at each use and may be absent, in
 * which case the results and events meant for it are dropped.
 */
#include "webservice/tclizorbelserver.h"

#include "database/tpendingaction.h"
#include "log/tlogtext.h"
#include "webservice/twebservicehost.h"
#include "xml/txpath.h"

#include <climits>
#include <cstdlib>

namespace {
using Msg = std::unique_ptr<TCommandMsgBase>;

// Can return null, so callers test the result before using it.
std::shared_ptr<TWebServiceHost> host()
{
    return TWebServiceHost::get();
}

// Builds a request from several elements, added in the order of the list. The pointers are
// borrowed: callers pass the addresses of local objects, which have to live until this returns.
Msg general(const std::string& userId, const std::string& zorbelId,
            std::initializer_list<TIfZorbelServerBase::RequestElement*> elements)
{
    std::unique_ptr<TIfZorbelServerBase::GeneralRequest> request(
        new TIfZorbelServerBase::GeneralRequest(userId, zorbelId));
    for (auto* element : elements)
        request->addElement(*element);
    return Msg(request.release());
}

// Takes an rvalue so that callers can pass a temporary element. The callers here give a ZorbelID
// as the suffix, except DeleteBuddyMsgs::clone(), which recovers it from the old message.
Msg single(const std::string& userId, TIfZorbelServerBase::RequestElement&& element,
           const std::string& suffix)
{
    return Msg(new TIfZorbelServer::SingleElementRequest(userId, element, suffix));
}
}

TCliZorbelServer::Transaction::Transaction(const std::string& userId, Msg message)
    : HttpTransaction(userId, std::move(message), defaultTimeout())
{
}

void TCliZorbelServer::Transaction::post(int code)
{
    // Wraps a bare code in an event, so that both forms take the same path to the host.
    post(std::unique_ptr<TTaskFsm::TaskEvent>(new TTaskFsm::TaskEvent(code)));
}

void TCliZorbelServer::Transaction::post(std::unique_ptr<TTaskFsm::TaskEvent> event)
{
    // The event goes to the user this transaction was made for. If the host is gone it is
    // destroyed here, and the caller is not told.
    if (auto h = host())
        h->postEvent(getUserId(), std::move(event));
}

// ---- Register

TCliZorbelServer::Register::Register(const std::string& userId, const TAccountXML& account,
                                     const std::string& peerId)
    : Transaction(userId, Msg(new RegisterRequest(account, peerId))), _peerId(peerId)
{
    _account = account;
}

std::unique_ptr<TIfZorbelServerBase::HttpTransaction> TCliZorbelServer::Register::clone()
{
    // Running the constructor again creates a new RegisterRequest from the kept account and peer
    // id, instead of reusing the message already sent.
    return std::unique_ptr<HttpTransaction>(new Register(getUserId(), _account, _peerId));
}

// The reply gives the user a ZorbelID and authentication data. Both go to the host before
// EVENT_SERVER_OK, so the next step can already use them.
void TCliZorbelServer::Register::onSuccess(TCommandMsgBase& reply)
{
    ResponseElement element("Register", reply);
    RegistrationResponseXML account;
    element.readBody(account);
    setActivationCode(reply.getValue(element.path("Account/ActivationCode")));
    if (auto h = host())
        h->setRegistered(getUserId(), account.zorbelId.get(), account.authentication);
    post(TTaskFsm::EVENT_SERVER_OK);
    LOG4CXX_DEBUG(log(), "Server Registration SUCCESS.");
}

void TCliZorbelServer::Register::onFailure(TCommandMsgBase& reply)
{
    // Every failure becomes the same event, whatever the reply says.
    post(TTaskFsm::EVENT_SERVER_FAIL);
    LOG4CXX_DEBUG(log(), "Server Registration FAIL.");
}

// ---- Validate

TCliZorbelServer::Validate::Validate(const std::string& userId, const std::string& code)
    : Transaction(userId, Msg(new ZorbelMsg("/ConfirmRegistration/" + code))), _code(code)
{
}

std::unique_ptr<TIfZorbelServerBase::HttpTransaction> TCliZorbelServer::Validate::clone()
{
    return std::unique_ptr<HttpTransaction>(new Validate(getUserId(), _code));
}

// Unlike SignIn and Login, this does not mark the email as validated at the host, and it reports
// success as EVENT_TIMEOUT instead of EVENT_SERVER_OK. Code that waits for the result has to
// listen for that event.
void TCliZorbelServer::Validate::onSuccess(TCommandMsgBase&)
{
    LOG4CXX_DEBUG(log(), "registration validated!");
    post(TTaskFsm::EVENT_TIMEOUT);
}

// ---- SignIn

TCliZorbelServer::SignIn::SignIn(const std::string& userId, const TLoginXML& login,
                                 const std::string& peerId)
    : Transaction(userId, Msg(new SigninRequest(login, peerId))), _peerId(peerId)
{
    _login = login;
}

std::unique_ptr<TIfZorbelServerBase::HttpTransaction> TCliZorbelServer::SignIn::clone()
{
    return std::unique_ptr<HttpTransaction>(new SignIn(getUserId(), _login, _peerId));
}

// Stores the same registration data as Register::onSuccess(), but also marks the email as
// validated and keeps the address of the user's profile page.
void TCliZorbelServer::SignIn::onSuccess(TCommandMsgBase& reply)
{
    ResponseElement element("Signin", reply);
    RegistrationResponseXML account;
    element.readBody(account);
    const std::string url = reply.getValue(element.path("SecuredPageUrl"));
    if (auto h = host()) {
        h->setRegistered(getUserId(), account.zorbelId.get(), account.authentication);
        h->setEmailValidated(getUserId(), true);
        h->setSecureProfileUrl(getUserId(), url);
    }
    // The URL passes through TLogText::loggable() and is not written to the log as received.
    LOG4CXX_INFO(log(), "Profile URL " << TLogText::loggable(url));
    post(TTaskFsm::EVENT_SERVER_OK);
}

void TCliZorbelServer::SignIn::onFailure(TCommandMsgBase&)
{
    LOG4CXX_ERROR(log(), "sign in failure");
    // Posted for any failed sign-in, since the reply is not examined. It differs from the
    // EVENT_SERVER_FAIL of a failed registration, so the state machine can tell the two apart.
    post(TTaskFsm::EVENT_SERVER_AUTH_FAIL);
}

// ---- GetProfile

TCliZorbelServer::GetProfile::GetProfile(const std::string& userId, const std::string& email,
                                         const std::string& zorbelId)
    : Transaction(userId, [&] {
          // The lambda gives the element a scope that lasts until general() has returned. It works
          // on the constructor's parameters, because the members are not yet initialised when the
          // base class is built.
          GetSettingsElement element;
          return general(userId, zorbelId, {&element});
      }()),
      _email(email), _zorbelId(zorbelId)
{
}

std::unique_ptr<TIfZorbelServerBase::HttpTransaction> TCliZorbelServer::GetProfile::clone()
{
    return std::unique_ptr<HttpTransaction>(new GetProfile(getUserId(), _email, _zorbelId));
}

// Of the settings in the reply, the profile alone is passed to the host.
void TCliZorbelServer::GetProfile::onSuccess(TCommandMsgBase& reply)
{
    SettingsResponseXML settings;
    ResponseElement("Settings.Get", reply).readBody(settings);
    if (auto h = host())
        h->setProfile(getUserId(), settings.profile);
    post(TTaskFsm::EVENT_SERVER_OK);
}

// ---- Login

TCliZorbelServer::Login::Login(const std::string& userId, const std::string& zorbelId)
    : Transaction(userId, single(userId, LoginElement(), zorbelId)), _zorbelId(zorbelId)
{
}

std::unique_ptr<TIfZorbelServerBase::HttpTransaction> TCliZorbelServer::Login::clone()
{
    return std::unique_ptr<HttpTransaction>(new Login(getUserId(), _zorbelId));
}

// The reply's content is not needed: that the login was accepted is taken as proof that the email
// is validated.
void TCliZorbelServer::Login::onSuccess(TCommandMsgBase&)
{
    if (auto h = host())
        h->setEmailValidated(getUserId(), true);
    post(TTaskFsm::EVENT_SERVER_OK);
}

// ---- RenewRegistration

TCliZorbelServer::RenewRegistration::RenewRegistration(const std::string& userId,
                                                       const std::string& zorbelId,
                                                       const std::string& peerId)
    : Transaction(userId, single(userId, RenewRegistrationElement(peerId), zorbelId)),
      _zorbelId(zorbelId), _peerId(peerId)
{
}

std::unique_ptr<TIfZorbelServerBase::HttpTransaction> TCliZorbelServer::RenewRegistration::clone()
{
    return std::unique_ptr<HttpTransaction>(new RenewRegistration(getUserId(), _zorbelId, _peerId));
}

// Replaces the authentication data and leaves the user's ZorbelID as it is, unlike Register and
// SignIn, which set both.
void TCliZorbelServer::RenewRegistration::onSuccess(TCommandMsgBase& reply)
{
    AuthenticationXML authentication;
    ResponseElement("Register.Renew", reply).readBody("Account/Authentication", authentication);
    if (auto h = host())
        h->setAuthentication(getUserId(), authentication);
    post(TTaskFsm::EVENT_SERVER_OK);
}

// ---- HelloServer

TCliZorbelServer::HelloServer::HelloServer(const std::string& userId, const std::string& zorbelId,
                                           const std::string& version)
    : Transaction(userId, [&] {
          // Two questions share one request, the version check and the waiting messages, so
          // onSuccess() finds two separate answers in the reply.
          VersionElement versioning(version);
          OfflineMsgGetElement messages;
          return general(userId, zorbelId, {&versioning, &messages});
      }()),
      _zorbelId(zorbelId), _version(version)
{
}

std::unique_ptr<TIfZorbelServerBase::HttpTransaction> TCliZorbelServer::HelloServer::clone()
{
    return std::unique_ptr<HttpTransaction>(new HelloServer(getUserId(), _zorbelId, _version));
}

// Handles the two answers independently: the upgrade information goes to the host, and the
// messages go to the state machine as an event. Missing version data does not hold back the
// messages.
void TCliZorbelServer::HelloServer::onSuccess(TCommandMsgBase& reply)
{
    std::shared_ptr<TWebServiceHost> h = host();
    if (h) {
        ResponseElement versioning("Versioning", reply);
        TUpgradeInfoXML info;
        // The stored information is read first and then changed, so fields that are not set below
        // survive the store.
        h->getUpgradeInfo(info);
        const std::string url = reply.getValue(versioning.path("UpdateAvailable"));
        info.url = url;
        // A URL is what marks a new version. When there is none, the size and version id from an
        // earlier reply remain, but newVersion is false.
        info.newVersion.set(!url.empty());
        if (!url.empty()) {
            const long size = std::atol(versioning.getAttribute("UpdateAvailable", "Size").c_str());
            // A size that does not fit the 32-bit field becomes 0: "1048576" is kept, while "-5"
            // gives 0, and so does "3000000000" where long has 64 bits. Text that is no number is
            // 0 already from atol().
            info.size.set(static_cast<int32_t>(size < 0 || size > INT32_MAX ? 0 : size));
            info.newVersionID = versioning.getAttribute("UpdateAvailable", "Version");
        }
        const std::string expires = reply.getValue(versioning.path("CurrentVersionExpires"));
        // An empty expiry means that the current version does not expire; readers should test this
        // flag before they use the date.
        info.currentWillExpire.set(!expires.empty());
        info.currentExpireDate.set(TTimestamp(expires, TTimestamp::SECONDS));
        h->storeUpgradeInfo(info);
    }
    OfflineMsgGetResponse messages(reply);
    // The message part can fail although the reply as a whole succeeded. The failure is then
    // logged and no event is posted.
    if (messages.isSuccess()) {
        MessageList list;
        messages.getMessages(list);
        LOG4CXX_INFO(log(), "received " << list.size() << " messages from server");
        post(std::unique_ptr<TTaskFsm::TaskEvent>(new TTaskFsm::ServerHelloResponseEvent(std::move(list))));
    } else {
        messages.logError(log());
    }
}

// ---- GetOfflineMsgs

TCliZorbelServer::GetOfflineMsgs::GetOfflineMsgs(const std::string& userId,
                                                 const std::string& zorbelId)
    : Transaction(userId, [&] {
          OfflineMsgGetElement messages;
          return general(userId, zorbelId, {&messages});
      }()),
      _zorbelId(zorbelId)
{
}

std::unique_ptr<TIfZorbelServerBase::HttpTransaction> TCliZorbelServer::GetOfflineMsgs::clone()
{
    return std::unique_ptr<HttpTransaction>(new GetOfflineMsgs(getUserId(), _zorbelId));
}

void TCliZorbelServer::GetOfflineMsgs::onSuccess(TCommandMsgBase& reply)
{
    MessageList list;
    OfflineMsgGetResponse(reply).getMessages(list);
    // The same event as after HelloServer, so messages take one route through the state machine
    // however they were fetched. An empty list is posted as well.
    post(std::unique_ptr<TTaskFsm::TaskEvent>(new TTaskFsm::ServerHelloResponseEvent(std::move(list))));
}

// ---- DeleteBuddyMsgs

TCliZorbelServer::DeleteBuddyMsgs::DeleteBuddyMsgs(const std::string& userId,
                                                   const std::string& zorbelId,
                                                   const MessageList& messages)
    : Transaction(userId, single(userId, OfflineMsgDeleteElement(messages), zorbelId))
{
}

// Used by clone(), which has a finished request but no MessageList to build one from.
TCliZorbelServer::DeleteBuddyMsgs::DeleteBuddyMsgs(const std::string& userId, Msg request)
    : Transaction(userId, std::move(request))
{
}

std::unique_ptr<TIfZorbelServerBase::HttpTransaction> TCliZorbelServer::DeleteBuddyMsgs::clone()
{
    // The same elements under a new signature: the old one carries the
    // Created that the service has just refused.
    TCommandMsgBase* old = getMessage();
    const std::string path = old->getAttribute("/TMsg", "Type");
    // Takes what follows the last slash: "a/b/123" gives "123". Without a slash rfind() returns
    // npos, which plus 1 wraps to 0, so the whole text is used.
    const std::string suffix = path.substr(path.rfind('/') + 1);
    RequestElement element("ManageMessage.Delete");
    std::vector<std::shared_ptr<TXMLDoc>> ids;
    // The message ids are copied out of the old request, which is why this class needs no fields
    // of its own for cloning.
    old->getValues("/TMsg/TReq/Message", ids);
    for (const auto& id : ids)
        element.addSubXml("/TReq", *id);
    return std::unique_ptr<HttpTransaction>(
        new DeleteBuddyMsgs(getUserId(), single(getUserId(), std::move(element), suffix)));
}

// ---- PostBuddyMessages

TCliZorbelServer::PostBuddyMessages::Built TCliZorbelServer::PostBuddyMessages::build(
    const std::string& userId, const std::string& recipientId, const std::string& ownZorbelId,
    const std::string& ownEmail)
{
    // Collects the pending actions stored for one recipient and turns each into an offline
    // message. It is static because it runs before the object exists, and it returns the request
    // together with the actions so that both come from the same query.
    Built built;
    std::unique_ptr<GeneralRequest> request(new GeneralRequest(userId, ownZorbelId));
    built.actions = TPendingAction::findByItemId(userId, recipientId);
    MessageBuilder builder = getMessageBuilder();
    for (const auto& action : built.actions) {
        // The builder can be unset, and it can return no document for an action; in both cases no
        // element is added for that action.
        std::shared_ptr<TXMLDoc> document = builder ? builder(*action, ownZorbelId, ownEmail) : nullptr;
        if (!document)
            continue;
        OfflineMsgPostElement element(OfflineMsgPostElement::ByZorbelId, action->getItemId(),
                                      action->getType(), *document);
        request->addElement(element);
    }
    built.message.reset(request.release());
    return built;
}

// Delegates so that build() runs once: its message goes to the base class and its actions to
// _actions. Two separate calls could see different sets of actions.
TCliZorbelServer::PostBuddyMessages::PostBuddyMessages(const std::string& userId,
                                                       const std::string& recipientId,
                                                       const std::string& ownZorbelId,
                                                       const std::string& ownEmail)
    : PostBuddyMessages(userId, recipientId, ownZorbelId, ownEmail,
                        build(userId, recipientId, ownZorbelId, ownEmail))
{
}

TCliZorbelServer::PostBuddyMessages::PostBuddyMessages(const std::string& userId,
                                                       const std::string& recipientId,
                                                       const std::string& ownZorbelId,
                                                       const std::string& ownEmail, Built built)
    : Transaction(userId, std::move(built.message)), _recipientId(recipientId),
      _ownZorbelId(ownZorbelId), _ownEmail(ownEmail), _actions(std::move(built.actions))
{
}

std::unique_ptr<TIfZorbelServerBase::HttpTransaction> TCliZorbelServer::PostBuddyMessages::clone()
{
    // Goes through the public constructor and therefore queries the actions again, so the new
    // request also covers those stored since the first attempt.
    return std::unique_ptr<HttpTransaction>(
        new PostBuddyMessages(getUserId(), _recipientId, _ownZorbelId, _ownEmail));
}

void TCliZorbelServer::PostBuddyMessages::onSuccess(TCommandMsgBase&)
{
    // Works on the list taken when the request was built. An action stored after that is not in it
    // and stays for a later request.
    for (const auto& action : _actions)
        action->clear();
}

// ---- QueryUser

TCliZorbelServer::QueryUser::QueryUser(const std::string& userId, const std::string& zorbelId,
                                       const TContactList& contacts)
    : Transaction(userId, single(userId, QueryUserElement(contacts), zorbelId)), _zorbelId(zorbelId)
{
    _contacts = contacts;
}

// The base class reads the local user from the marker before the marker is moved into _marker;
// base classes are initialised before members, so that is in order.
TCliZorbelServer::QueryUser::QueryUser(std::shared_ptr<TPendingAction> marker, const std::string& zorbelId,
                                       const TContact& contact)
    : Transaction(marker->getLocalUser(), single(marker->getLocalUser(), QueryUserElement(contact), zorbelId)),
      _zorbelId(zorbelId), _marker(std::move(marker))
{
    // The single contact is kept as a list of one, which lets onSuccess() treat both forms alike.
    _contacts.resize(1);
    _contacts.at(0) = contact;
}

std::unique_ptr<TIfZorbelServerBase::HttpTransaction> TCliZorbelServer::QueryUser::clone()
{
    // The marker tells which constructor was used. The marker form holds exactly one contact, so
    // at(0) is valid, and the copy gets its own clone of the marker.
    if (_marker)
        return std::unique_ptr<HttpTransaction>(
            new QueryUser(std::shared_ptr<TPendingAction>(_marker->clone()), _zorbelId, _contacts.at(0)));
    return std::unique_ptr<HttpTransaction>(new QueryUser(getUserId(), _zorbelId, _contacts));
}

// Matches the reply to the contacts by email. An active user with an id is named and discovered at
// the host, and other contacts may be invited instead.
void TCliZorbelServer::QueryUser::onSuccess(TCommandMsgBase& reply)
{
    std::shared_ptr<TWebServiceHost> h = host();
    ResponseElement element("QueryUser", reply);
    bool applied = true;
    for (size_t i = 0; h && i < _contacts.size(); ++i) {
        const TContact& contact = _contacts.at(i);
        const std::string contactId = contact.contactID.isPresent() ? contact.contactID.get() : "";
        // TXPath::literal() quotes the email for use in the path, so an apostrophe in the address
        // does not end the string early.
        const std::string user = element.path("User[@Email=" + TXPath::literal(contact.email.pri.get()) + "]");
        const std::string status = reply.getAttribute(user, "Status");
        UserQueryResponseXML found;
        // For an email the reply does not mention, found keeps its defaults and status is empty,
        // so the contact falls through to the invitation test.
        if (reply.exists(user))
            TSerialXML::fromMessage(found, reply, user);
        if (status == "ACTIVE" && !found.zorbelId.get().empty()) {
            // The user's own id is passed over, so someone who lists their own email is not
            // discovered as their own contact.
            if (found.zorbelId.get() != _zorbelId) {
                h->nameContact(getUserId(), contactId, found.firstName.get(), found.lastName.get());
                // The call stands left of && so that it runs for every contact. If the first of
                // two returns false, the second is still discovered and applied stays false.
                applied = h->discoverContact(getUserId(), contactId, found.zorbelId.get()) && applied;
            }
        } else if (contact.isThirdStatusDigitOdd()) {
            h->inviteContact(getUserId(), contactId);
        }
    }
    // A discovery nothing took yet keeps its marker for the next connection.
    if (_marker && applied)
        _marker->clear();
}
