/*
 * Connects the web-service client to the runtime. Account data goes through the root's account
 * manager, contact changes go to the buddies, the contact table or an invitation marker, and
 * events go to the user's task state machine. Updates of a user look the account up on each call
 * and change nothing when it is not found. The same machine lookup decides whether a user counts
 * as connected, which in turn decides whether a discovery runs the contact's pending actions.
 */
#include "webservice/truntimewebservicehost.h"

#include "core/taccountmgr.h"
#include "core/tifbuddy.h"
#include "core/tifbuddymgr.h"
#include "core/tlocaluser.h"
#include "core/truntimeroot.h"
#include "database/tpendingaction.h"
#include "tables/tcontacttable.h"
#include "webservice/tclizorbelserver_markers.h"

#include <climits>

namespace {
TLocalUser::Authentication stored(const TIfZorbelServer::AuthenticationXML& from)
{
    // Signature and expiry date are taken over as they are; the seconds have to be narrowed.
    TLocalUser::Authentication to;
    to.signature = from.signature.get();
    to.expirationDate = from.expirationDate.get();
    // The stored record keeps 32 bits; a later expiry is kept at its limit.
    const int64_t seconds = from.expirationSeconds();
    // Clamped at both ends: 3000000000 becomes 2147483647, -5 becomes 0 and 1700000000 passes
    // unchanged. The range is checked on the 64-bit value, because after the cast a late expiry
    // could already have turned negative.
    to.expirationInSeconds.set(static_cast<int32_t>(seconds > INT32_MAX ? INT32_MAX : (seconds < 0 ? 0 : seconds)));
    return to;
}

TAccountMgr& accounts()
{
    return TRuntimeRoot::instance().getAccountMgr();
}
}

TRuntimeWebServiceHost::TRuntimeWebServiceHost(MachineLookup machines) : _machines(std::move(machines))
{
}

void TRuntimeWebServiceHost::getCredentials(const std::string& userId, std::string& userName,
                                            std::string& password)
{
    TAccountMgr::UserHandle user;
    // An unknown user leaves both strings as the caller passed them, so a caller can recognise
    // this case by setting them empty beforehand.
    if (!accounts().findUser(userId, user) || !user)
        return;
    userName = user->getZorbelId();
    password = user->getPassword();
}

std::string TRuntimeWebServiceHost::getZorbelId(const std::string& userId)
{
    TAccountMgr::UserHandle user;
    // The handle is tested as well as the result, since it is dereferenced next. An unknown user
    // gives an empty ID.
    return accounts().findUser(userId, user) && user ? user->getZorbelId() : std::string();
}

std::string TRuntimeWebServiceHost::getDefaultUserId()
{
    return accounts().getDefaultUserId();
}

void TRuntimeWebServiceHost::setRegistered(const std::string& userId, const std::string& zorbelId,
                                           const TIfZorbelServer::AuthenticationXML& authentication)
{
    TAccountMgr::UserHandle user;
    // The authentication is converted to the stored form only once the user has been found.
    if (accounts().findUser(userId, user) && user)
        user->setRegistered(zorbelId, stored(authentication));
}

void TRuntimeWebServiceHost::setAuthentication(const std::string& userId,
                                               const TIfZorbelServer::AuthenticationXML& authentication)
{
    TAccountMgr::UserHandle user;
    if (accounts().findUser(userId, user) && user)
        user->setAuthentication(stored(authentication));
}

void TRuntimeWebServiceHost::setEmailValidated(const std::string& userId, bool validated)
{
    TAccountMgr::UserHandle user;
    if (accounts().findUser(userId, user) && user)
        user->setEmailValidated(validated);
}

void TRuntimeWebServiceHost::setSecureProfileUrl(const std::string& userId, const std::string& url)
{
    TAccountMgr::UserHandle user;
    if (accounts().findUser(userId, user) && user)
        user->setSecureProfileUrl(url);
}

void TRuntimeWebServiceHost::setProfile(const std::string& userId, const TProfileXML& profile)
{
    TAccountMgr::UserHandle user;
    if (accounts().findUser(userId, user) && user)
        user->setProfile(profile);
}

void TRuntimeWebServiceHost::getUpgradeInfo(TUpgradeInfoXML& info)
{
    accounts().getUpgradeInfo(info);
}

void TRuntimeWebServiceHost::storeUpgradeInfo(const TUpgradeInfoXML& info)
{
    accounts().storeUpgradeInfo(info);
}

// Records that a contact is a network user and then starts the actions waiting for that ZorbelID.
// False means that the discovery was not handled and has to come again; a missing buddy or one
// already known returns true, because repeating it would change nothing.
bool TRuntimeWebServiceHost::discoverContact(const std::string& userId, const std::string& contactId,
                                             const std::string& zorbelId)
{
    TRuntimeRoot& root = TRuntimeRoot::instance();
    // Without a peer side in the process nothing can take the answer: its
    // marker waits for the next connection.
    std::shared_ptr<TIfBuddyMgr> buddies = root.getBuddyMgr(userId);
    if (!buddies)
        return false;
    {
        std::unique_ptr<TIfBuddy> buddy = buddies->getBuddy(contactId);
        if (!buddy) {
            LOG4CXX_DEBUG(TIfZorbelServerBase::webLogger(), "buddy " << contactId << " not found");
            return true;
        }
        // An ID set before is not replaced, and the pending actions are not started again from
        // here.
        if (buddy->isNetworkUser())
            return true;
        // Set before the pending actions run, since they look the buddy up anew and should find it
        // discovered.
        buddy->setDiscovered(zorbelId);
    }
    // The buddy is released first: the actions take the contact's buddy
    // themselves when they build their requests.
    if (root.getSeams().peerHasLocalUser(userId) && isConnected(userId))
        TPendingAction::executeAll(TPendingAction::findByItemId(userId, zorbelId));
    // Also true when the user is not connected or the peer side lacks the local user: the
    // discovery is stored, and the actions are just not run from here.
    return true;
}

void TRuntimeWebServiceHost::nameContact(const std::string& userId, const std::string& contactId,
                                         const std::string& firstName, const std::string& lastName)
{
    // Without a contact ID there is no contact to name, so the table is not opened.
    if (!contactId.empty())
        TContactTable(userId).nameIfUnnamed(contactId, firstName, lastName);
}

void TRuntimeWebServiceHost::inviteContact(const std::string& userId, const std::string& contactId)
{
    TCliZorbelServer::SendInviteMarker(userId, contactId).saveAndExecute();
}

std::string TRuntimeWebServiceHost::getEmail(const std::string& userId)
{
    return accounts().getEmail(userId);
}

bool TRuntimeWebServiceHost::isConnected(const std::string& userId)
{
    // Null when no lookup was given at construction as well as when the lookup finds no machine;
    // the user counts as not connected in both cases.
    TTaskFsm* machine = _machines ? _machines(userId) : nullptr;
    return machine && machine->isConnected();
}

void TRuntimeWebServiceHost::runOutOfTokens(const std::string& userId, const TContact& contact)
{
    // Nothing is sent for a user without a taskbar client.
    if (TTaskbarClient* taskbar = TRuntimeRoot::instance().getTaskbarClient(userId))
        taskbar->sendRequest(std::unique_ptr<TRequest>(new TTaskbarClient::RunOutOfTokens(contact)));
}

void TRuntimeWebServiceHost::postEvent(const std::string& userId,
                                       std::unique_ptr<TTaskFsm::TaskEvent> event)
{
    TTaskFsm* machine = _machines ? _machines(userId) : nullptr;
    // The machine takes ownership of the event. Without a machine the event is destroyed with the
    // parameter, and a debug line is the only trace.
    if (machine)
        machine->postEvent(std::move(event));
    else
        LOG4CXX_DEBUG(TIfZorbelServerBase::webLogger(), "no task state machine for " << userId);
}
