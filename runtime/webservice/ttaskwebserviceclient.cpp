/*
 * Turns the requests of the task state machines into TCliZorbelServer transactions and hands them
 * to the client through the private send. The callers get no result: a request that cannot be
 * handed over is logged and dropped. The sender ID and the activation code go through static
 * functions and need no client, while restart works on the client directly.
 */
#include "webservice/ttaskwebserviceclient.h"

#include "webservice/tclizorbelserver.h"

TCliZorbelServer* TTaskWebServiceClient::client() const
{
    // Resolved at each call, so a shared client created after this object is still found. The
    // result may be null.
    return _client ? _client : TCliZorbelServer::instance();
}

template <class T>
void TTaskWebServiceClient::send(std::unique_ptr<T> transaction)
{
    TCliZorbelServer* target = client();
    // The transaction is moved only when there is a target. Without one it is destroyed on return,
    // and a send that returns false leaves the same warning.
    if (!target || !target->send(std::move(transaction)))
        LOG4CXX_WARN(TIfZorbelServerBase::webLogger(), "no web-service client: request not sent");
}

void TTaskWebServiceClient::setSenderId(const std::string& peerId)
{
    // Takes effect at once instead of being queued as a transaction.
    TIfZorbelServerBase::setSenderId(peerId);
}

void TTaskWebServiceClient::registerUser(const std::string& userId, const TAccountXML& account,
                                         const std::string& peerId)
{
    send(std::make_unique<TCliZorbelServer::Register>(userId, account, peerId));
}

void TTaskWebServiceClient::signIn(const std::string& userId, const TLoginXML& login, const std::string& peerId)
{
    send(std::make_unique<TCliZorbelServer::SignIn>(userId, login, peerId));
}

void TTaskWebServiceClient::getProfile(const std::string& userId, const std::string& email,
                                       const std::string& zorbelId)
{
    send(std::make_unique<TCliZorbelServer::GetProfile>(userId, email, zorbelId));
}

void TTaskWebServiceClient::login(const std::string& userId, const std::string& zorbelId)
{
    send(std::make_unique<TCliZorbelServer::Login>(userId, zorbelId));
}

void TTaskWebServiceClient::validate(const std::string& userId, const std::string& code)
{
    send(std::make_unique<TCliZorbelServer::Validate>(userId, code));
}

std::string TTaskWebServiceClient::activationCode()
{
    return TCliZorbelServer::getActivationCode();
}

void TTaskWebServiceClient::renewRegistration(const std::string& userId, const std::string& zorbelId,
                                              const std::string& peerId)
{
    send(std::make_unique<TCliZorbelServer::RenewRegistration>(userId, zorbelId, peerId));
}

void TTaskWebServiceClient::hello(const std::string& userId, const std::string& zorbelId,
                                  const std::string& version)
{
    send(std::make_unique<TCliZorbelServer::HelloServer>(userId, zorbelId, version));
}

void TTaskWebServiceClient::getOfflineMessages(const std::string& userId, const std::string& zorbelId)
{
    send(std::make_unique<TCliZorbelServer::GetOfflineMsgs>(userId, zorbelId));
}

void TTaskWebServiceClient::deleteOfflineMessages(const std::string& userId, const std::string& zorbelId,
                                                  const MessageList& messages)
{
    send(std::make_unique<TCliZorbelServer::DeleteBuddyMsgs>(userId, zorbelId, messages));
}

void TTaskWebServiceClient::restart()
{
    TCliZorbelServer* target = client();
    if (!target)
        return;
    // The order matters: the queue is emptied between Stop and Start, so requests queued before
    // the restart are not sent after it.
    target->Stop();
    // There may be no inner client, and then no queue to clear; Start runs all the same.
    if (target->getClient())
        target->getClient()->clearQueue();
    target->Start();
}
