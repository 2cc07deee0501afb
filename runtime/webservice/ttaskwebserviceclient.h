/*
 * Declares the adapter that lets the task state machines make web-service requests with plain
 * values, without knowing the transaction classes. Most overrides build one transaction and pass
 * it to the private send, which asks client for the target each time. The object keeps no state
 * apart from an optional client pointer.
 */
#pragma once
#include "core/ttaskwebservice.h"

// A pointer is all this header needs, so users of the adapter do not pull in the transaction
// classes.
class TCliZorbelServer;

// The task state machines' requests as transactions of the runtime's one
// web-service client (TCliZorbelServer::instance unless one is given).
// Nothing is sent while there is no client.
class TTaskWebServiceClient : public TTaskWebService
{
public:
    explicit TTaskWebServiceClient(TCliZorbelServer* client = nullptr) : _client(client) {}

    void setSenderId(const std::string& peerId) override;
    void registerUser(const std::string& userId, const TAccountXML& account, const std::string& peerId) override;
    void signIn(const std::string& userId, const TLoginXML& login, const std::string& peerId) override;
    void getProfile(const std::string& userId, const std::string& email, const std::string& zorbelId) override;
    void login(const std::string& userId, const std::string& zorbelId) override;
    void validate(const std::string& userId, const std::string& code) override;
    std::string activationCode() override;
    void renewRegistration(const std::string& userId, const std::string& zorbelId,
                           const std::string& peerId) override;
    void hello(const std::string& userId, const std::string& zorbelId, const std::string& version) override;
    void getOfflineMessages(const std::string& userId, const std::string& zorbelId) override;
    void deleteOfflineMessages(const std::string& userId, const std::string& zorbelId,
                               const MessageList& messages) override;
    // Requests still waiting in the client's queue are lost.
    void restart() override;

private:
    TCliZorbelServer* client() const;
    // Defined in the source file, which works because it is private and used there alone.
    template <class T>
    void send(std::unique_ptr<T> transaction);

    // Not owned: a client given here must outlive this object. Null selects the shared instance.
    TCliZorbelServer* _client;
};
