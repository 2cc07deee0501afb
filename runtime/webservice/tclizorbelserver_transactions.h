/*
 * Declares the web service transactions as nested classes of TCliZorbelServer, over a common base
 * that sets the timeout and posts events to the user's state machine. A transaction's message is
 * ready once it is constructed, and most fields are constructor arguments kept so that clone() can
 * build an equal request again. Replies arrive in onSuccess() or onFailure(); a class that does
 * not override onFailure() uses the inherited handling. The include at the end has to stay there,
 * because its classes derive from Transaction, which must be complete by then.
 */
#pragma once
// The transactions of TCliZorbelServer; included by tclizorbelserver.h.
#include "core/ttaskfsm.h"
#include "xml/taccountxml.h"
#include "xml/tloginxml.h"

// Common to every transaction of the client: 20 s, events to the user.
class TCliZorbelServer::Transaction : public TIfZorbelServerBase::HttpTransaction
{
public:
    // Takes ownership of the message. It may be null, as SpaceUpdate shows, if the derived class
    // overrides buildRequest().
    Transaction(const std::string& userId, std::unique_ptr<TCommandMsgBase> message);

protected:
    void post(int code);
    // Takes ownership of the event, which is lost if there is no host to deliver it.
    void post(std::unique_ptr<TTaskFsm::TaskEvent> event);
};

class TCliZorbelServer::Register : public TCliZorbelServer::Transaction
{
public:
    Register(const std::string& userId, const TAccountXML& account, const std::string& peerId);
    std::unique_ptr<HttpTransaction> clone() override;
    void onSuccess(TCommandMsgBase& reply) override;
    void onFailure(TCommandMsgBase& reply) override;

private:
    // The full account is kept because RegisterRequest is built from it again for each clone.
    TAccountXML _account;
    std::string _peerId;
};

// Sends the confirmation code as part of the request path, with no request elements.
class TCliZorbelServer::Validate : public TCliZorbelServer::Transaction
{
public:
    Validate(const std::string& userId, const std::string& code);
    std::unique_ptr<HttpTransaction> clone() override;
    void onSuccess(TCommandMsgBase& reply) override;

private:
    std::string _code;
};

class TCliZorbelServer::SignIn : public TCliZorbelServer::Transaction
{
public:
    SignIn(const std::string& userId, const TLoginXML& login, const std::string& peerId);
    std::unique_ptr<HttpTransaction> clone() override;
    void onSuccess(TCommandMsgBase& reply) override;
    void onFailure(TCommandMsgBase& reply) override;

private:
    // The login data stays in memory as long as the transaction does, since clone() needs it to
    // build a new SigninRequest.
    TLoginXML _login;
    std::string _peerId;
};

class TCliZorbelServer::GetProfile : public TCliZorbelServer::Transaction
{
public:
    GetProfile(const std::string& userId, const std::string& email, const std::string& zorbelId);
    std::unique_ptr<HttpTransaction> clone() override;
    void onSuccess(TCommandMsgBase& reply) override;

private:
    std::string _email;
    std::string _zorbelId;
};

class TCliZorbelServer::Login : public TCliZorbelServer::Transaction
{
public:
    Login(const std::string& userId, const std::string& zorbelId);
    std::unique_ptr<HttpTransaction> clone() override;
    void onSuccess(TCommandMsgBase& reply) override;

private:
    std::string _zorbelId;
};

// Fetches new authentication data for a user who is already registered under the given ZorbelID.
class TCliZorbelServer::RenewRegistration : public TCliZorbelServer::Transaction
{
public:
    RenewRegistration(const std::string& userId, const std::string& zorbelId,
                      const std::string& peerId);
    std::unique_ptr<HttpTransaction> clone() override;
    void onSuccess(TCommandMsgBase& reply) override;

private:
    std::string _zorbelId;
    std::string _peerId;
};

// Reports the client's version and collects waiting offline messages in a single round trip.
class TCliZorbelServer::HelloServer : public TCliZorbelServer::Transaction
{
public:
    HelloServer(const std::string& userId, const std::string& zorbelId, const std::string& version);
    std::unique_ptr<HttpTransaction> clone() override;
    void onSuccess(TCommandMsgBase& reply) override;

private:
    std::string _zorbelId;
    std::string _version;
};

class TCliZorbelServer::GetOfflineMsgs : public TCliZorbelServer::Transaction
{
public:
    GetOfflineMsgs(const std::string& userId, const std::string& zorbelId);
    std::unique_ptr<HttpTransaction> clone() override;
    void onSuccess(TCommandMsgBase& reply) override;

private:
    std::string _zorbelId;
};

// Deletes messages at the service. It keeps no list of its own: clone() reads the ids back from
// the message it holds.
class TCliZorbelServer::DeleteBuddyMsgs : public TCliZorbelServer::Transaction
{
public:
    DeleteBuddyMsgs(const std::string& userId, const std::string& zorbelId,
                    const MessageList& messages);
    std::unique_ptr<HttpTransaction> clone() override;
    // Nothing is stored locally for these messages here, so success needs no action and posts no
    // event.
    void onSuccess(TCommandMsgBase&) override {}

private:
    DeleteBuddyMsgs(const std::string& userId, std::unique_ptr<TCommandMsgBase> request);
};

class TCliZorbelServer::PostBuddyMessages : public TCliZorbelServer::Transaction
{
public:
    PostBuddyMessages(const std::string& userId, const std::string& recipientId,
                      const std::string& ownZorbelId, const std::string& ownEmail);
    std::unique_ptr<HttpTransaction> clone() override;
    void onSuccess(TCommandMsgBase& reply) override;
    size_t messageCount() const { return _actions.size(); }

private:
    // Carries the results of build() into the private constructor, so that the message and the
    // actions it was made from stay together.
    struct Built
    {
        std::unique_ptr<TCommandMsgBase> message;
        std::vector<std::shared_ptr<TPendingAction>> actions;
    };
    static Built build(const std::string& userId, const std::string& recipientId,
                       const std::string& ownZorbelId, const std::string& ownEmail);
    PostBuddyMessages(const std::string& userId, const std::string& recipientId,
                      const std::string& ownZorbelId, const std::string& ownEmail, Built built);

    std::string _recipientId;
    std::string _ownZorbelId;
    std::string _ownEmail;
    // The actions found when the message was built; onSuccess() clears these without querying
    // again.
    std::vector<std::shared_ptr<TPendingAction>> _actions;
};

// Asks the service which contacts are users, either for a whole list or for one contact on behalf
// of a pending action.
class TCliZorbelServer::QueryUser : public TCliZorbelServer::Transaction
{
public:
    QueryUser(const std::string& userId, const std::string& zorbelId, const TContactList& contacts);
    // The marker form: one contact, and the marker cleared by the answer.
    QueryUser(std::shared_ptr<TPendingAction> marker, const std::string& zorbelId,
              const TContact& contact);
    std::unique_ptr<HttpTransaction> clone() override;
    void onSuccess(TCommandMsgBase& reply) override;

private:
    // Serves twice: as the suffix of the request, and to recognise the user's own entry in the
    // reply.
    std::string _zorbelId;
    // Kept for the reply as well as for clone(), because onSuccess() looks up each contact's email
    // in it.
    TContactList _contacts;
    // Null in the list form. If set, _contacts has exactly one entry, and clone() relies on that.
    std::shared_ptr<TPendingAction> _marker;
};

#include "webservice/tclizorbelserver_pendingtrans.h"
