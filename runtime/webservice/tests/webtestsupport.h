#pragma once
#include "webservice/twebservicehost.h"

#include <map>
#include <mutex>
#include <string>
#include <vector>

// An in-memory runtime for the web-service client: accounts by user id, the
// upgrade information, and the events posted to each user's machine.
class FakeHost : public TWebServiceHost
{
public:
    struct User
    {
        std::string zorbelId;
        std::string pwd;
        std::string email;
        std::string registeredId;
        std::string signature;
        int64_t expiry = 0;
        bool emailValidated = false;
        std::string profileUrl;
        std::string firstName;
        std::string lastName;
        int profileSets = 0;
    };

    void getCredentials(const std::string& userId, std::string& userName,
                        std::string& password) override;
    std::string getZorbelId(const std::string& userId) override;
    std::string getDefaultUserId() override;
    void setRegistered(const std::string& userId, const std::string& zorbelId,
                       const TIfZorbelServer::AuthenticationXML& authentication) override;
    void setAuthentication(const std::string& userId,
                           const TIfZorbelServer::AuthenticationXML& authentication) override;
    void setEmailValidated(const std::string& userId, bool validated) override;
    void setSecureProfileUrl(const std::string& userId, const std::string& url) override;
    void setProfile(const std::string& userId, const TProfileXML& profile) override;
    void getUpgradeInfo(TUpgradeInfoXML& info) override;
    void storeUpgradeInfo(const TUpgradeInfoXML& info) override;
    void postEvent(const std::string& userId, std::unique_ptr<TTaskFsm::TaskEvent> event) override;
    bool discoverContact(const std::string& userId, const std::string& contactId,
                         const std::string& zorbelId) override;
    void nameContact(const std::string& userId, const std::string& contactId, const std::string& firstName,
                     const std::string& lastName) override;
    void inviteContact(const std::string& userId, const std::string& contactId) override;
    std::vector<std::string> contactCalls();
    // "<contact id> <first> <last>" of every name given.
    std::vector<std::string> namesGiven();
    std::string getEmail(const std::string& userId) override;
    bool isConnected(const std::string& userId) override;
    void runOutOfTokens(const std::string& userId, const TContact& contact) override;
    void setConnected(const std::string& userId, bool connected);
    // Whether discoveries are taken (the default) or left waiting.
    void setDiscoveryApplied(bool applied);
    int noTokens();

    void addUser(const std::string& userId, const User& user);
    User user(const std::string& userId);
    // The codes posted to a user so far.
    std::vector<int> events(const std::string& userId);
    // Waits (bounded) until the user has at least n events.
    bool waitForEvents(const std::string& userId, size_t n);
    std::unique_ptr<TTaskFsm::TaskEvent> takeLastEvent(const std::string& userId);
    int upgradeStores() const { return _upgradeStores; }
    std::string upgradeText();

private:
    std::mutex _mutex;
    std::map<std::string, User> _users;
    std::map<std::string, std::vector<std::unique_ptr<TTaskFsm::TaskEvent>>> _events;
    std::vector<std::string> _contactCalls;
    std::vector<std::string> _names;
    std::map<std::string, bool> _connected;
    int _noTokens = 0;
    bool _discoveryApplied = true;
    std::string _upgrade;
    int _upgradeStores = 0;
};

FakeHost::User account(const std::string& zorbelId, const std::string& pwd,
                       const std::string& email = std::string());

// Installs the default facade (first one wins in a process) and a new host.
std::shared_ptr<FakeHost> installFakeHost();
