#pragma once
#include "webservice/twebservicehost.h"

#include <memory>
#include <string>

// A web-service host that keeps nothing: no stored account (empty ids and
// credentials left as they are), every change the client reports dropped,
// a discovery taken at once. Test and fuzz hosts override what they answer.
class TQuietWebServiceHost : public TWebServiceHost
{
public:
    void getCredentials(const std::string& userId, std::string& userName, std::string& password) override;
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
    void inviteContact(const std::string& userId, const std::string& contactId) override;
    void postEvent(const std::string& userId, std::unique_ptr<TTaskFsm::TaskEvent> event) override;
};
