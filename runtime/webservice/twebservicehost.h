#pragma once
#include "core/ttaskfsm.h"
#include "webservice/tifzorbelserver.h"
#include "xml/tprofilexml.h"
#include "xml/tupgradeinfoxml.h"

#include <memory>
#include <string>

// What the web-service client needs of the runtime around it: the stored
// accounts, the upgrade information and each account's task state machine.
// The runtime root installs one for the process.
class TWebServiceHost
{
public:
    virtual ~TWebServiceHost() = default;

    // The user's ZorbelID and stored password.
    virtual void getCredentials(const std::string& userId, std::string& userName,
                                std::string& password) = 0;
    virtual std::string getZorbelId(const std::string& userId) = 0;
    virtual std::string getDefaultUserId() = 0;
    virtual void setRegistered(const std::string& userId, const std::string& zorbelId,
                               const TIfZorbelServer::AuthenticationXML& authentication) = 0;
    virtual void setAuthentication(const std::string& userId,
                                   const TIfZorbelServer::AuthenticationXML& authentication) = 0;
    virtual void setEmailValidated(const std::string& userId, bool validated) = 0;
    virtual void setSecureProfileUrl(const std::string& userId, const std::string& url) = 0;
    virtual void setProfile(const std::string& userId, const TProfileXML& profile) = 0;
    virtual void getUpgradeInfo(TUpgradeInfoXML& info) = 0;
    virtual void storeUpgradeInfo(const TUpgradeInfoXML& info) = 0;
    // A contact the service knows as a network user (a buddy's discovery);
    // true once handled (a contact gone or known before changes nothing),
    // false while the process has no buddies to take it.
    virtual bool discoverContact(const std::string& userId, const std::string& contactId,
                                 const std::string& zorbelId) = 0;
    // The name the service gives a contact it knows; kept only by a contact
    // without a name of its own.
    virtual void nameContact(const std::string& userId, const std::string& contactId, const std::string& firstName,
                             const std::string& lastName) {}
    // A contact the service does not know and that wants an invitation.
    virtual void inviteContact(const std::string& userId, const std::string& contactId) = 0;
    // The user's own e-mail address.
    virtual std::string getEmail(const std::string&) { return std::string(); }
    // Whether the user's task state machine is connected; pending actions
    // wait for it.
    virtual bool isConnected(const std::string&) { return false; }
    // Tells the desktop shell that an invitation found no token left.
    virtual void runOutOfTokens(const std::string&, const TContact&) {}
    // Posts to the user's task state machine; dropped when it has none.
    virtual void postEvent(const std::string& userId, std::unique_ptr<TTaskFsm::TaskEvent> event) = 0;

    static void install(std::shared_ptr<TWebServiceHost> host);
    static std::shared_ptr<TWebServiceHost> get();
};
