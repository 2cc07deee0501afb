/*
 * Keeps the runtime's side of the web-service client in maps and strings, so that tests can set up
 * accounts and later read what the client stored, posted or asked for. The overrides write into
 * this state and the test-side accessors return copies of it, each under the one mutex, because
 * client threads and the test may meet here. Lookups use the map's operator[], so asking for an
 * unknown user or connection creates a default entry instead of failing. installFakeHost has to
 * run before the client needs a host.
 */
#include "webtestsupport.h"

#include <sstream>
#include <thread>

// Name and password are read under a single lock, so they belong to the same state of the account.
// An unknown user yields two empty strings.
void FakeHost::getCredentials(const std::string& userId, std::string& userName,
                              std::string& password)
{
    std::lock_guard<std::mutex> guard(_mutex);
    userName = _users[userId].zorbelId;
    password = _users[userId].pwd;
}

std::string FakeHost::getZorbelId(const std::string& userId)
{
    std::lock_guard<std::mutex> guard(_mutex);
    return _users[userId].zorbelId;
}

std::string FakeHost::getDefaultUserId()
{
    std::lock_guard<std::mutex> guard(_mutex);
    // The map is ordered by key, so the default is the smallest user id: with "u2" and "u1" it is
    // "u1". "Error" is returned while there are no users, and an entry created by a mere lookup
    // counts as a user.
    return _users.empty() ? "Error" : _users.begin()->first;
}

// Registration sets the id in use as well as registeredId. A test can therefore tell a registered
// account from one given its id by addUser, whose registeredId stays empty unless set.
void FakeHost::setRegistered(const std::string& userId, const std::string& zorbelId,
                             const TIfZorbelServer::AuthenticationXML& authentication)
{
    std::lock_guard<std::mutex> guard(_mutex);
    User& user = _users[userId];
    user.registeredId = zorbelId;
    user.zorbelId = zorbelId;
    user.signature = authentication.signature.get();
    user.expiry = authentication.expirationSeconds();
}

// Renews only the signature and its expiry; the ids stay as they are.
void FakeHost::setAuthentication(const std::string& userId,
                                 const TIfZorbelServer::AuthenticationXML& authentication)
{
    std::lock_guard<std::mutex> guard(_mutex);
    _users[userId].signature = authentication.signature.get();
    _users[userId].expiry = authentication.expirationSeconds();
}

void FakeHost::setEmailValidated(const std::string& userId, bool validated)
{
    std::lock_guard<std::mutex> guard(_mutex);
    _users[userId].emailValidated = validated;
}

void FakeHost::setSecureProfileUrl(const std::string& userId, const std::string& url)
{
    std::lock_guard<std::mutex> guard(_mutex);
    _users[userId].profileUrl = url;
}

void FakeHost::setProfile(const std::string& userId, const TProfileXML& profile)
{
    std::lock_guard<std::mutex> guard(_mutex);
    _users[userId].firstName = profile.firstName.get();
    _users[userId].lastName = profile.lastName.get();
    // Counted so that a test can notice a profile set twice with the same names.
    ++_users[userId].profileSets;
}

void FakeHost::getUpgradeInfo(TUpgradeInfoXML& info)
{
    std::lock_guard<std::mutex> guard(_mutex);
    // With nothing stored yet, info is left exactly as the caller passed it.
    if (!_upgrade.empty()) {
        TXMLDoc document;
        document.fromBuffer(_upgrade.c_str(), static_cast<int>(_upgrade.size()));
        TSerialXML::fromMessage(info, document, "/");
    }
}

// Keeps the serialised text instead of the object, so a later getUpgradeInfo goes through writing
// and parsing, and upgradeText shows what was written. Each store replaces the last one.
void FakeHost::storeUpgradeInfo(const TUpgradeInfoXML& info)
{
    std::lock_guard<std::mutex> guard(_mutex);
    std::ostringstream out;
    TSerialXML::writeToStream(out, info);
    _upgrade = out.str();
    ++_upgradeStores;
}

std::string FakeHost::upgradeText()
{
    std::lock_guard<std::mutex> guard(_mutex);
    return _upgrade;
}

// Takes ownership of the event and appends it; events() and takeLastEvent rely on this order of
// posting.
void FakeHost::postEvent(const std::string& userId, std::unique_ptr<TTaskFsm::TaskEvent> event)
{
    std::lock_guard<std::mutex> guard(_mutex);
    _events[userId].push_back(std::move(event));
}

// Replaces the whole record, so adding an existing user again also resets its signature, expiry
// and profileSets.
void FakeHost::addUser(const std::string& userId, const User& user)
{
    std::lock_guard<std::mutex> guard(_mutex);
    _users[userId] = user;
}

// Returns a snapshot: later changes by the client do not show in it, so ask again after waiting.
FakeHost::User FakeHost::user(const std::string& userId)
{
    std::lock_guard<std::mutex> guard(_mutex);
    return _users[userId];
}

std::vector<int> FakeHost::events(const std::string& userId)
{
    std::lock_guard<std::mutex> guard(_mutex);
    std::vector<int> codes;
    for (const auto& event : _events[userId])
        codes.push_back(event->getType());
    return codes;
}

// Polls up to 1000 times with 10 ms between, so it gives up after roughly 10 s. It must not hold
// the mutex itself: events() locks it, a std::mutex cannot be locked twice by one thread, and the
// posting thread needs it during the sleep.
bool FakeHost::waitForEvents(const std::string& userId, size_t n)
{
    for (int i = 0; i < 1000; ++i) {
        if (events(userId).size() >= n)
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
}

// Moves the newest event out to the caller, or returns null if there is none. The event no longer
// counts afterwards: with three posted and one taken, waitForEvents for 3 waits for another.
std::unique_ptr<TTaskFsm::TaskEvent> FakeHost::takeLastEvent(const std::string& userId)
{
    std::lock_guard<std::mutex> guard(_mutex);
    auto& list = _events[userId];
    if (list.empty())
        return nullptr;
    std::unique_ptr<TTaskFsm::TaskEvent> last = std::move(list.back());
    list.pop_back();
    return last;
}

std::shared_ptr<FakeHost> installFakeHost()
{
    // The facade is handed over as a raw pointer, so it is static to outlive every test that
    // installs a host.
    static TIfZorbelServer::DefaultAccountFacade facade;
    TIfZorbelServerBase::installAccountFacade(&facade);
    auto host = std::make_shared<FakeHost>();
    // The host is new on each call, so no users or events carry over from an earlier test.
    // Ownership is shared with the caller, who keeps using it to inspect the state.
    TWebServiceHost::install(host);
    return host;
}

FakeHost::User account(const std::string& zorbelId, const std::string& pwd, const std::string& email)
{
    FakeHost::User user;
    user.zorbelId = zorbelId;
    user.pwd = pwd;
    user.email = email;
    return user;
}

bool FakeHost::discoverContact(const std::string& userId, const std::string& contactId,
                               const std::string& zorbelId)
{
    std::lock_guard<std::mutex> guard(_mutex);
    // The call is recorded even when discoveries are set to be left waiting, so a test can see the
    // attempt as well as the false result. Invitations go into the same list, which keeps the
    // order between the two: "discover c1 z2", then "invite c1".
    _contactCalls.push_back("discover " + contactId + " " + zorbelId);
    return _discoveryApplied;
}

void FakeHost::setDiscoveryApplied(bool applied)
{
    std::lock_guard<std::mutex> guard(_mutex);
    _discoveryApplied = applied;
}

void FakeHost::nameContact(const std::string& userId, const std::string& contactId, const std::string& firstName,
                           const std::string& lastName)
{
    std::lock_guard<std::mutex> guard(_mutex);
    _names.push_back(contactId + " " + firstName + " " + lastName);
}

std::vector<std::string> FakeHost::namesGiven()
{
    std::lock_guard<std::mutex> guard(_mutex);
    return _names;
}

void FakeHost::inviteContact(const std::string& userId, const std::string& contactId)
{
    std::lock_guard<std::mutex> guard(_mutex);
    _contactCalls.push_back("invite " + contactId);
}

std::string FakeHost::getEmail(const std::string& userId)
{
    std::lock_guard<std::mutex> guard(_mutex);
    return _users[userId].email;
}

bool FakeHost::isConnected(const std::string& userId)
{
    std::lock_guard<std::mutex> guard(_mutex);
    // A user never set counts as not connected, since a new map entry starts as false.
    return _connected[userId];
}

void FakeHost::setConnected(const std::string& userId, bool connected)
{
    std::lock_guard<std::mutex> guard(_mutex);
    _connected[userId] = connected;
}

// Ignores who ran out and for which contact; the count covers all users together.
void FakeHost::runOutOfTokens(const std::string&, const TContact&)
{
    std::lock_guard<std::mutex> guard(_mutex);
    ++_noTokens;
}

int FakeHost::noTokens()
{
    std::lock_guard<std::mutex> guard(_mutex);
    return _noTokens;
}

std::vector<std::string> FakeHost::contactCalls()
{
    std::lock_guard<std::mutex> guard(_mutex);
    return _contactCalls;
}
