/*
 * Reads and changes one account's settings record under the lock given by the account manager. A
 * setter alters the record in memory and then calls save(), which writes the whole record and
 * seals a clear password on the way. Setters still hold the lock when save() takes it again, so it
 * must let the same thread in twice. Getters hand out copies, which callers may use without the
 * lock.
 */
#include "core/tlocaluser.h"

#include "base/tlockguard.h"
#include "base/ttimestamp.h"
#include "common/truntimesettings.h"
#include "platform/tdataprotection.h"
#include "xml/txmlfilestorage.h"

#include <openssl/crypto.h>

namespace {
// Constant-time comparison: the time taken does not tell how much matched.
bool sameText(const std::string& a, const std::string& b)
{
    // CRYPTO_memcmp reads the same number of bytes from both texts, so the sizes must be found
    // equal first.
    return a.size() == b.size() && CRYPTO_memcmp(a.data(), b.data(), a.size()) == 0;
}
}

// The lock is kept by reference and must outlive this object; the record is shared with whoever
// else holds the pointer.
TLocalUser::TLocalUser(const std::string& userId, const std::shared_ptr<AccountSettings>& record, TLock& lock)
    : _userId(userId), _record(record), _lock(lock), _logger(getLogger("Zorbel.RT.ACTMGR"))
{
}

std::string TLocalUser::getEmail()
{
    TLockGuard guard(_lock);
    return _record->account.email.pri.get();
}

std::string TLocalUser::getZorbelId()
{
    TLockGuard guard(_lock);
    return _record->zorbelID.get();
}

TAccountXML TLocalUser::getAccount()
{
    TLockGuard guard(_lock);
    TAccountXML copy;
    copy.copyFrom(_record->account);
    return copy;
}

std::string TLocalUser::getPassword()
{
    TLockGuard guard(_lock);
    std::string clear;
    return openPassword(clear) ? clear : std::string();
}

TLocalUser::Authentication TLocalUser::getAuthentication()
{
    TLockGuard guard(_lock);
    Authentication copy;
    copy.copyFrom(_record->authentication);
    return copy;
}

std::string TLocalUser::getSecureProfileUrl()
{
    TLockGuard guard(_lock);
    return _record->secureProfileUrl.get();
}

bool TLocalUser::isRegistered()
{
    TLockGuard guard(_lock);
    return _record->registrationOK.get();
}

bool TLocalUser::isProfileSet()
{
    TLockGuard guard(_lock);
    return _record->profileSet.get();
}

bool TLocalUser::isEmailValidated()
{
    TLockGuard guard(_lock);
    return _record->emailValidated.get();
}

bool TLocalUser::isCalendarInitialized()
{
    TLockGuard guard(_lock);
    return _record->calInit.get();
}

// Takes no lock itself: both callers already hold it. False means a sealed text that could not be
// opened.
bool TLocalUser::openPassword(std::string& clear)
{
    const std::string stored = _record->account.pwd.get();
    if (!TDataProtection::isProtected(stored)) {
        clear = stored;
        return true;
    }
    if (TDataProtection::unprotect(stored, clear))
        return true;
    LOG4CXX_ERROR(_logger, "the stored password of " << _userId << " cannot be opened");
    return false;
}

bool TLocalUser::checkPassword(const std::string& password)
{
    if (password.empty())
        return false;
    TLockGuard guard(_lock);
    std::string clear;
    // openPassword must come first because it fills clear. An account with no password stored
    // matches nothing.
    return openPassword(clear) && !clear.empty() && sameText(clear, password);
}

bool TLocalUser::needsRenewal(int64_t now)
{
    if (TRuntimeSettings::runtimeMode() != 0)
        return false;
    TLockGuard guard(_lock);
    // With an expiration of 1000000 the limit is 913600: at 913600 the answer is still false, at
    // 913601 it is true. An expiration of 0 asks for renewal at any present time.
    return now > static_cast<int64_t>(_record->authentication.expirationInSeconds.get()) - 86400;
}

bool TLocalUser::needsRenewal()
{
    return needsRenewal(TTimestamp().getTime() / 1000000);
}

void TLocalUser::setAccount(const TAccountXML& account)
{
    TLockGuard guard(_lock);
    // An account obtained from getAccount can be passed back, since save() leaves a password that
    // is already sealed alone.
    _record->account.copyFrom(account);
    save();
}

void TLocalUser::setRegistered(const std::string& zorbelId, const Authentication& authentication)
{
    {
        TLockGuard guard(_lock);
        _record->code = "None";
        _record->registrationOK.set(true);
        _record->zorbelID = zorbelId;
        _record->authentication.copyFrom(authentication);
        save();
    }
    // Made after the block has released the lock, as this step needs nothing from the record.
    TXMLFileStorage::instance().makeDirectory(TXMLFileStorage::Network, _userId, zorbelId);
}

void TLocalUser::setAuthentication(const Authentication& authentication)
{
    TLockGuard guard(_lock);
    _record->authentication.copyFrom(authentication);
    save();
}

void TLocalUser::setEmailValidated(bool validated)
{
    TLockGuard guard(_lock);
    _record->emailValidated.set(validated);
    save();
}

void TLocalUser::setCalendarInitialized()
{
    TLockGuard guard(_lock);
    _record->calInit.set(true);
    save();
}

void TLocalUser::setSecureProfileUrl(const std::string& url)
{
    TLockGuard guard(_lock);
    _record->secureProfileUrl = url;
    save();
}

void TLocalUser::setProfile(const TProfileXML& profile)
{
    TLockGuard guard(_lock);
    _record->profileSet.set(true);
    // A new profile counts as not yet uploaded, whatever the flag said before.
    _record->profileUploaded.set(false);
    _record->account.firstName = profile.firstName.get();
    _record->account.lastName = profile.lastName.get();
    save();
    // Document 1 holds the profile and document 0 the record. Both are written under one hold of
    // the lock, so two calls cannot mix their names and profiles.
    std::unique_ptr<TXMLStorage> store =
        TXMLFileStorage::instance().getDocument(TXMLFileStorage::Account, 1, _userId, "");
    TSerialXML::save(*store, profile);
}

void TLocalUser::save()
{
    TLockGuard guard(_lock);
    const std::string stored = _record->account.pwd.get();
    if (!stored.empty() && !TDataProtection::isProtected(stored)) {
        const std::string sealed = TDataProtection::protect(stored);
        if (!sealed.empty()) {
            // The record in memory is sealed too, so the next save does not seal it a second time.
            _record->account.pwd = sealed;
        } else {
            // Never in the clear on disk: this run keeps it in memory only.
            LOG4CXX_ERROR(_logger, "the password of " << _userId << " cannot be protected; not stored");
            AccountSettings copy;
            copy.copyFrom(*_record);
            // Only the copy loses the password. The other settings still reach the disk, and the
            // next save tries again to seal the text kept in memory.
            copy.account.pwd = "";
            std::unique_ptr<TXMLStorage> store =
                TXMLFileStorage::instance().getDocument(TXMLFileStorage::Account, 0, _userId, "");
            TSerialXML::save(*store, copy);
            return;
        }
    }
    std::unique_ptr<TXMLStorage> store =
        TXMLFileStorage::instance().getDocument(TXMLFileStorage::Account, 0, _userId, "");
    TSerialXML::save(*store, *_record);
}

void TLocalUser::load(const std::string& userId, AccountSettings& record)
{
    std::unique_ptr<TXMLStorage> store =
        TXMLFileStorage::instance().getDocument(TXMLFileStorage::Account, 0, userId, "");
    // Without a file the record stays as the caller passed it. No lock is taken here, so the
    // caller must keep others away from the record.
    if (store->exists())
        TSerialXML::load(*store, record);
}
