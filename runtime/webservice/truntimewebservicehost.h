#pragma once
#include "webservice/twebservicehost.h"

#include <functional>

// The web-service client's view of the runtime: the root's account manager
// for credentials, registrations, profiles and upgrade information, and a
// lookup of each user's task state machine. Install with TWebServiceHost::install.
class TRuntimeWebServiceHost : public TWebServiceHost
{
public:
    // The user's machine, or null; set by whoever owns the machines.
    using MachineLookup = std::function<TTaskFsm*(const std::string& userId)>;
    explicit TRuntimeWebServiceHost(MachineLookup machines = nullptr);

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
    bool discoverContact(const std::string& userId, const std::string& contactId,
                         const std::string& zorbelId) override;
    void nameContact(const std::string& userId, const std::string& contactId, const std::string& firstName,
                     const std::string& lastName) override;
    void inviteContact(const std::string& userId, const std::string& contactId) override;
    std::string getEmail(const std::string& userId) override;
    bool isConnected(const std::string& userId) override;
    void runOutOfTokens(const std::string& userId, const TContact& contact) override;
    void postEvent(const std::string& userId, std::unique_ptr<TTaskFsm::TaskEvent> event) override;

private:
    MachineLookup _machines;
};
