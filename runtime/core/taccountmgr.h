#pragma once
#include "base/tlock.h"
#include "core/tlocaluser.h"
#include "log/tloggerptr.h"
#include "xml/taccountxml.h"
#include "xml/tserialxml.h"
#include "xml/tupgradeinfoxml.h"
#include "xml/txmlstorage.h"
#include "xml/tzorbeloption.h"

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

// The program's local accounts: the users, each one's settings record, the
// password check of every sign-in, the options shown by the pages and the
// upgrade information. Lock order: "Account" before "AccountMgr";
// "AccountUpgrade" alone.
class TAccountMgr
{
public:
    class AccountEntry : public TSerialXML::Branch
    {
    public:
        explicit AccountEntry(TSerialXML::Branch* parent = nullptr) : Branch("Entry", parent) {}
        AccountEntry(const char*, TSerialXML::Branch* parent) : AccountEntry(parent) {}
        TSerialXML::String accountId{"AccountId", this};
    };

    // "AccountList": the ids in the order the accounts were added.
    class AccountList : public TSerialXML::List<AccountEntry>
    {
    public:
        AccountList() : List("AccountList", "Entry") {}
    };

    using UserHandle = std::shared_ptr<TLocalUser>;
    using FreeBusyUrl = std::function<std::string(const std::string& userId)>;
    using RemovalListener = std::function<void(const std::string& userId)>;

    // Reads the account list and each listed user's settings.
    TAccountMgr();

    bool hasAccount();
    // "User0001": the program keeps one local account.
    std::string newUserId() const { return "User0001"; }
    // The ids of the account list file, in file order.
    void listUsers(std::vector<std::string>& ids);
    // The smallest user id, or "Error" when there is none.
    std::string getDefaultUserId();
    bool findUser(const std::string& userId, UserHandle& user);
    // A missing user is a broken invariant.
    UserHandle getUser(const std::string& userId);
    // Exact comparison of the primary address; empty when none.
    UserHandle findUserByEmail(const std::string& email);
    bool hasUserWithEmail(const std::string& email);
    void getAccount(const std::string& userId, TAccountXML& account);
    // Empty when the account is gone (a sign-off removes it at once).
    std::string getZorbelId(const std::string& userId);
    std::string getEmail(const std::string& userId);

    // 200 and the user id, or 401.
    int validatePassword(const std::string& email, const std::string& password, std::string& userId);
    // False when a user with that primary address exists.
    bool addUser(const std::string& userId, const TAccountXML& account, std::string& freeBusyUrl);
    void removeUser(const std::string& userId);

    void setOptions(const TZorbelOption& options);
    TZorbelOption getOptions();

    void getUpgradeInfo(TUpgradeInfoXML& info);
    void storeUpgradeInfo(const TUpgradeInfoXML& info);

    // The store of the user's "Profile.xml" and of its "Detail.xml".
    std::shared_ptr<TXMLStorage> openUserStore(const std::string& userId);
    std::shared_ptr<TXMLStorage> findUserStore(const std::string& userId);

    // Where the free/busy address of a new account comes from.
    void setFreeBusyUrl(const FreeBusyUrl& source) { _freeBusyUrl = source; }
    // Told (outside the locks) when a user is removed.
    void setRemovalListener(const RemovalListener& listener) { _removalListener = listener; }

private:
    void readList(AccountList& list);
    void storeList(const AccountList& list);

    TLock _mgrLock{"AccountMgr"};
    TLock _accountLock{"Account"};
    TLock _upgradeLock{"AccountUpgrade"};
    std::map<std::string, std::shared_ptr<TLocalUser::AccountSettings>> _users;
    TLoggerPtr _logger;
    TZorbelOption _options;
    FreeBusyUrl _freeBusyUrl;
    RemovalListener _removalListener;
};
