/*
 * Keeps a login in the current user's registry in step with the account manager. storeAccount
 * looks the user up, asks holds whether the stored values already match, and calls write only when
 * one of them differs. The password is compared in clear but stored sealed, so holds unseals the
 * stored one and write seals a clear one.
 */
#include "app/tstoredlogin.h"

#include "core/tlocaluser.h"
#include "core/truntimeroot.h"
#include "platform/tdataprotection.h"
#include "platform/tregistrystore.h"

namespace {
using Store = TRegistryStore;

// Holds the bytes of the number 1 but is typed Binary. holds compares type and data, so a SIGNOUT
// of another type counts as different and is written again.
const Store::Value kTrue{Store::Binary, Store::dword(1).data};

// A value of another type counts as missing, and text keeps its old content on failure.
bool readText(const char* key, const char* name, std::string& text)
{
    Store::Value value;
    if (!Store::readValue(Store::CurrentUser, key, name, value) || value.type != Store::Text)
        return false;
    text = value.data;
    return true;
}
}

bool TStoredLogin::write(const std::string& password, const std::string& email, const std::string& secureProfileUrl,
                         const TLoggerPtr& logger)
{
    if (!Store::createKey(Store::CurrentUser, kOutlookKey)) {
        LOG4CXX_ERROR(logger, "Fail to set registry outlook key");
        return false;
    }
    // A sealed password passes through as it is: sealed twice, it would unseal in holds to the
    // inner sealed text and never equal the clear password.
    const std::string sealed = TDataProtection::isProtected(password) ? password : TDataProtection::protect(password);
    bool ok = true;
    // One failed value does not stop the others: it is logged, and ok stays false from then on.
    auto written = [&](bool done, const char* name) {
        if (!done)
            LOG4CXX_ERROR(logger, "Fail to write registry value " << name);
        ok = ok && done;
    };
    written(Store::writeValue(Store::CurrentUser, kOutlookKey, "SIGNOUT", kTrue), "SIGNOUT");
    written(Store::writeValue(Store::CurrentUser, kOutlookKey, "EMail", Store::text(email)), "EMail");
    // An empty seal counts as a failed write and leaves an earlier PWD value in place.
    written(!sealed.empty() && Store::writeValue(Store::CurrentUser, kOutlookKey, "PWD", Store::text(sealed)), "PWD");
    if (!Store::createKey(Store::CurrentUser, kZorbelKey)) {
        LOG4CXX_ERROR(logger, "Fail to set registry key");
        return false;
    }
    written(Store::writeValue(Store::CurrentUser, kZorbelKey, "SURL", Store::text(secureProfileUrl)), "SURL");
    return ok;
}

bool TStoredLogin::holds(const std::string& password, const std::string& email, const std::string& secureProfileUrl)
{
    std::string storedEmail;
    std::string sealed;
    std::string storedUrl;
    std::string clear;
    Store::Value signOut;
    // The checks stop at the first mismatch, so the password is unsealed only once the address
    // matches.
    return readText(kOutlookKey, "EMail", storedEmail) && storedEmail == email &&
           readText(kOutlookKey, "PWD", sealed) && TDataProtection::unprotect(sealed, clear) && clear == password &&
           Store::readValue(Store::CurrentUser, kOutlookKey, "SIGNOUT", signOut) && signOut.type == kTrue.type &&
           signOut.data == kTrue.data && readText(kZorbelKey, "SURL", storedUrl) && storedUrl == secureProfileUrl;
}

bool TStoredLogin::storeAccount(const std::string& userId)
{
    const TLoggerPtr logger = getLogger("Zorbel.RT.ACTMGR");
    TAccountMgr::UserHandle user;
    if (!TRuntimeRoot::instance().getAccountMgr().findUser(userId, user) || !user)
        return false;
    const std::string password = user->getPassword();
    if (password.empty()) {
        LOG4CXX_ERROR(logger, "the login of " << userId << " is not stored: its password cannot be opened");
        return false;
    }
    const std::string email = user->getEmail();
    const std::string secureProfileUrl = user->getSecureProfileUrl();
    if (holds(password, email, secureProfileUrl))
        return true;
    // The account's own sealed form, so that the store and the account agree.
    const bool stored = write(user->getAccount().pwd.get(), email, secureProfileUrl, logger);
    if (stored)
        LOG4CXX_INFO(logger, "the login of " << userId << " is stored for the mail client's add-in");
    return stored;
}
