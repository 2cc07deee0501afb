#pragma once
#include "xml/taccountxml.h"
#include "xml/tloginxml.h"

#include <memory>
#include <string>
#include <vector>

class TXMLDoc;

// What the task state machines send to the central web service. Every call
// hands one request to the web-service client and returns at once; the
// answer comes back as an event to the user's machine. The default sends
// nothing: the program installs the web-service client's implementation.
class TTaskWebService
{
public:
    using MessageList = std::vector<std::shared_ptr<TXMLDoc>>;

    virtual ~TTaskWebService() = default;

    // The sender id that every later request carries.
    virtual void setSenderId(const std::string& peerId) {}
    virtual void registerUser(const std::string& userId, const TAccountXML& account,
                              const std::string& peerId) {}
    virtual void signIn(const std::string& userId, const TLoginXML& login, const std::string& peerId) {}
    virtual void getProfile(const std::string& userId, const std::string& email,
                            const std::string& zorbelId) {}
    virtual void login(const std::string& userId, const std::string& zorbelId) {}
    // The registration confirmation with the code kept from the registration.
    virtual void validate(const std::string& userId, const std::string& code) {}
    virtual std::string activationCode() { return std::string(); }
    virtual void renewRegistration(const std::string& userId, const std::string& zorbelId,
                                   const std::string& peerId) {}
    virtual void hello(const std::string& userId, const std::string& zorbelId,
                       const std::string& version) {}
    virtual void getOfflineMessages(const std::string& userId, const std::string& zorbelId) {}
    virtual void deleteOfflineMessages(const std::string& userId, const std::string& zorbelId,
                                       const MessageList& messages) {}
    // Stops the client, drops every queued request and starts it again.
    virtual void restart() {}

    static void install(std::shared_ptr<TTaskWebService> service);
    // The installed one, or the default.
    static std::shared_ptr<TTaskWebService> get();
};
