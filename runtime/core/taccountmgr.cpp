/*
 * Keeps the local accounts in memory and on disk. The constructor fills _users from the account
 * list and each user's stored settings; afterwards lookups use that map, while adding and removing
 * change both the map and the files. Handles given out are new TLocalUser objects around the
 * shared settings record. _mgrLock guards the map, the list file and the options, and
 * _accountLock, taken first, makes adding and removing exclude each other.
 */
#include "core/taccountmgr.h"

#include "base/tlockguard.h"
#include "log/tassert.h"
#include "xml/txmlfilestorage.h"

#include <sstream>

namespace {
std::unique_ptr<TXMLStorage> globalDocument(int key)
{
    // Key 0 is used for the account list and key 1 for the upgrade information.
    return TXMLFileStorage::instance().getDocument(TXMLFileStorage::Global, key, "", "");
}
}

TAccountMgr::TAccountMgr() : _logger(getLogger("Zorbel.RT.ACTMGR"))
{
    AccountList list;
    readList(list);
    for (std::size_t i = 0; i < list.size(); ++i) {
        const std::string id = list.at(i).accountId.get();
        // Blank ids and repeated entries of the list are passed over, so the first entry of an id
        // counts.
        if (id.empty() || _users.count(id))
            continue;
        auto record = std::make_shared<TLocalUser::AccountSettings>();
        TLocalUser::load(id, *record);
        _users[id] = record;
    }
}

void TAccountMgr::readList(AccountList& list)
{
    std::unique_ptr<TXMLStorage> store = globalDocument(0);
    // Without a stored list the caller's list stays as it is. Apart from the constructor, callers
    // hold _mgrLock, so that reading, changing and storing the list form one step.
    if (store->exists())
        TSerialXML::load(*store, list);
}

void TAccountMgr::storeList(const AccountList& list)
{
    std::unique_ptr<TXMLStorage> store = globalDocument(0);
    TSerialXML::save(*store, list);
}

bool TAccountMgr::hasAccount()
{
    TLockGuard guard(_mgrLock);
    return !_users.empty();
}

void TAccountMgr::listUsers(std::vector<std::string>& ids)
{
    TLockGuard guard(_mgrLock);
    AccountList list;
    readList(list);
    // The ids are appended; a caller that reuses its vector has to clear it first.
    for (std::size_t i = 0; i < list.size(); ++i)
        ids.push_back(list.at(i).accountId.get());
}

std::string TAccountMgr::getDefaultUserId()
{
    TLockGuard guard(_mgrLock);
    // The map orders ids as text, so "User0002" comes before "User0010".
    return _users.empty() ? std::string("Error") : _users.begin()->first;
}

bool TAccountMgr::findUser(const std::string& userId, UserHandle& user)
{
    TLockGuard guard(_mgrLock);
    auto found = _users.find(userId);
    if (found == _users.end()) {
        LOG4CXX_WARN(_logger, "TAccountMgr can't find user " << userId);
        return false;
    }
    // The handle shares the settings record with the map, so the record lives on for its holders
    // after removeUser().
    user = std::make_shared<TLocalUser>(userId, found->second, _accountLock);
    return true;
}

TAccountMgr::UserHandle TAccountMgr::getUser(const std::string& userId)
{
    UserHandle returnedUser;
    // The lookup is itself the asserted expression, so the macro must evaluate it in every build.
    // The given text is what the log shows.
    TASSERT_TEXT(_logger, findUser(userId, returnedUser), "getUser(userId,returnedUser)");
    return returnedUser;
}

TAccountMgr::UserHandle TAccountMgr::findUserByEmail(const std::string& email)
{
    TLockGuard guard(_mgrLock);
    for (const auto& user : _users)
        if (user.second->account.email.pri.get() == email)
            return std::make_shared<TLocalUser>(user.first, user.second, _accountLock);
    return UserHandle();
}

bool TAccountMgr::hasUserWithEmail(const std::string& email)
{
    return findUserByEmail(email) != nullptr;
}

void TAccountMgr::getAccount(const std::string& userId, TAccountXML& account)
{
    // A missing user raises the assertion of getUser(), unlike the two getters below, which answer
    // "".
    account.copyFrom(getUser(userId)->getAccount());
}

// A signed-off account goes at once while its machine may still be handling
// an event: asking for it then is no broken invariant, the answer is empty.
std::string TAccountMgr::getZorbelId(const std::string& userId)
{
    UserHandle user;
    return findUser(userId, user) && user ? user->getZorbelId() : std::string();
}

std::string TAccountMgr::getEmail(const std::string& userId)
{
    UserHandle user;
    return findUser(userId, user) && user ? user->getEmail() : std::string();
}

int TAccountMgr::validatePassword(const std::string& email, const std::string& password, std::string& userId)
{
    // An empty address is not looked up, since it would match an account stored without one.
    // userId is written only on success.
    UserHandle user = email.empty() ? UserHandle() : findUserByEmail(email);
    if (user && user->checkPassword(password)) {
        userId = user->getUserId();
        return 200;
    }
    // The address is personal: above DEBUG only whose account it is.
    LOG4CXX_ERROR(_logger, "error validating pwd for email of " << (user ? user->getUserId() : "no local account"));
    LOG4CXX_DEBUG(_logger, "error validating pwd for email " << email);
    return 401;
}

bool TAccountMgr::addUser(const std::string& userId, const TAccountXML& account, std::string& freeBusyUrl)
{
    // Held to the end, so no other thread can add the same address between the check and the
    // insertion. hasUserWithEmail() takes _mgrLock inside it, which is the required lock order.
    TLockGuard accountGuard(_accountLock);
    if (hasUserWithEmail(account.email.pri.get()))
        return false;
    TXMLFileStorage::instance().makeDirectory(TXMLFileStorage::Account, userId, "");
    {
        TLockGuard guard(_mgrLock);
        AccountList list;
        readList(list);
        AccountEntry entry;
        entry.accountId = userId;
        list.addCopy(entry);
        storeList(list);
    }
    auto record = std::make_shared<TLocalUser::AccountSettings>();
    record->account.copyFrom(account);
    // Saved without _mgrLock, so lookups need not wait for the disk, and before the map gets the
    // record, so other threads find the user only after the save.
    TLocalUser(userId, record, _accountLock).save();
    {
        TLockGuard guard(_mgrLock);
        _users[userId] = record;
    }
    // The source is called with _accountLock still held but with the user already in the map, so
    // it can look the account up. Without a source the address is "".
    freeBusyUrl = _freeBusyUrl ? _freeBusyUrl(userId) : std::string();
    return true;
}

void TAccountMgr::removeUser(const std::string& userId)
{
    {
        TLockGuard accountGuard(_accountLock);
        TLockGuard guard(_mgrLock);
        // An unknown id changes no file and is not reported to the listener.
        if (!_users.erase(userId))
            return;
        TXMLFileStorage::instance().removeDirectory(TXMLFileStorage::Account, userId, "");
        AccountList list;
        readList(list);
        // Going from the back keeps the remaining indexes valid: if entries 1 and 2 of three
        // match, 2 is removed first and 1 has not moved. Counting i down to 1 also keeps the
        // unsigned index from wrapping on an empty list.
        for (std::size_t i = list.size(); i > 0; --i)
            if (list.at(i - 1).accountId.get() == userId)
                list.remove(i - 1);
        storeList(list);
    }
    // Both locks are released by now, so the listener may take a lock under which other threads
    // call in here, as SessionMgr::login() does with its own.
    if (_removalListener)
        _removalListener(userId);
}

void TAccountMgr::setOptions(const TZorbelOption& options)
{
    TLockGuard guard(_mgrLock);
    _options.copyFrom(options);
}

TZorbelOption TAccountMgr::getOptions()
{
    TLockGuard guard(_mgrLock);
    TZorbelOption copy;
    copy.copyFrom(_options);
    return copy;
}

void TAccountMgr::getUpgradeInfo(TUpgradeInfoXML& info)
{
    TLockGuard guard(_upgradeLock);
    std::unique_ptr<TXMLStorage> store = globalDocument(1);
    // Without a stored document, info keeps what the caller put in it.
    if (!store->exists()) {
        LOG4CXX_DEBUG(_logger, "storage info not set");
        return;
    }
    TSerialXML::load(*store, info);
}

void TAccountMgr::storeUpgradeInfo(const TUpgradeInfoXML& info)
{
    TLockGuard guard(_upgradeLock);
    // The text is built only for the DEBUG line, so it is skipped when that level is off.
    if (_logger->isDebugEnabled()) {
        std::ostringstream text;
        TSerialXML::writeToStream(text, info);
        LOG4CXX_DEBUG(_logger, "storing the following upgrade info:" << text.str());
    }
    std::unique_ptr<TXMLStorage> store = globalDocument(1);
    TSerialXML::save(*store, info);
}

std::shared_ptr<TXMLStorage> TAccountMgr::openUserStore(const std::string& userId)
{
    // Key 1 holds the user's profile; key 0, used by findUserStore(), holds the account settings.
    // Neither method takes a lock.
    return std::shared_ptr<TXMLStorage>(
        TXMLFileStorage::instance().getDocument(TXMLFileStorage::Account, 1, userId, ""));
}

std::shared_ptr<TXMLStorage> TAccountMgr::findUserStore(const std::string& userId)
{
    return std::shared_ptr<TXMLStorage>(
        TXMLFileStorage::instance().getDocument(TXMLFileStorage::Account, 0, userId, ""));
}
