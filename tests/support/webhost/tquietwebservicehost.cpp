/*
 * Gives the web-service client empty ids and otherwise does nothing, so no call changes any state
 * here.
 */
#include "tquietwebservicehost.h"

// The output strings keep what the caller put in them, so a caller sees its own initial values.
void TQuietWebServiceHost::getCredentials(const std::string&, std::string&, std::string&) {}

std::string TQuietWebServiceHost::getZorbelId(const std::string&) { return std::string(); }

std::string TQuietWebServiceHost::getDefaultUserId() { return std::string(); }

void TQuietWebServiceHost::setRegistered(const std::string&, const std::string&,
                                         const TIfZorbelServer::AuthenticationXML&)
{
}

void TQuietWebServiceHost::setAuthentication(const std::string&, const TIfZorbelServer::AuthenticationXML&) {}

void TQuietWebServiceHost::setEmailValidated(const std::string&, bool) {}

void TQuietWebServiceHost::setSecureProfileUrl(const std::string&, const std::string&) {}

void TQuietWebServiceHost::setProfile(const std::string&, const TProfileXML&) {}

void TQuietWebServiceHost::getUpgradeInfo(TUpgradeInfoXML&) {}

void TQuietWebServiceHost::storeUpgradeInfo(const TUpgradeInfoXML&) {}

// The one answer that is not empty: each discovery counts as accepted, though nothing is looked
// up.
bool TQuietWebServiceHost::discoverContact(const std::string&, const std::string&, const std::string&)
{
    return true;
}

void TQuietWebServiceHost::inviteContact(const std::string&, const std::string&) {}

// The event is passed by value, so it is destroyed unhandled when the call ends.
void TQuietWebServiceHost::postEvent(const std::string&, std::unique_ptr<TTaskFsm::TaskEvent>) {}
