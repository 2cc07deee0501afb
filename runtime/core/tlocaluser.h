#pragma once
#include "base/tlock.h"
#include "log/tloggerptr.h"
#include "xml/taccountxml.h"
#include "xml/tprofilexml.h"
#include "xml/tserialxml.h"

#include <cstdint>
#include <memory>
#include <string>

// The handle on one local account: its settings record, its user id and the
// account manager's lock "Account", held by every read and write. Every
// setter saves the record to the account's "Detail.xml" at once.
//
// The password: "Pwd" of the record holds it sealed by the platform's
// per-user data protection; only checkPassword and getPassword open it. A
// record stored with a clear "Pwd" is read as it is and sealed at its next
// save. The password is never logged.
class TLocalUser
{
public:
    class Authentication : public TSerialXML::Branch
    {
    public:
        explicit Authentication(TSerialXML::Branch* parent = nullptr) : Branch("Authentication", parent) {}
        Authentication(const char*, TSerialXML::Branch* parent) : Authentication(parent) {}

        TSerialXML::String signature{"Signature", this};
        TSerialXML::String expirationDate{"ExpirationDate", this};
        // Seconds since 1970 UTC.
        TSerialXML::Int32 expirationInSeconds{"ExpirationInSeconds", this};
    };

    class AccountSettings : public TSerialXML::Branch
    {
    public:
        explicit AccountSettings(TSerialXML::Branch* parent = nullptr) : Branch("AccountSettings", parent) {}
        AccountSettings(const char*, TSerialXML::Branch* parent) : AccountSettings(parent) {}

        TAccountXML account{this};
        TSerialXML::Bool registrationOK{"RegistrationOK", this};
        TSerialXML::Bool profileSet{"ProfileSet", this};
        TSerialXML::Bool emailValidated{"EmailValidated", this};
        TSerialXML::Bool calInit{"CalInit", this};
        TSerialXML::String zorbelID{"ZorbelID", this};
        Authentication authentication{this};
        TSerialXML::String code{"Code", this};
        TSerialXML::Bool profileUploaded{"ProfileUploaded", this};
        TSerialXML::CDATAString secureProfileUrl{"SecureProfileUrl", this};
    };

    TLocalUser(const std::string& userId, const std::shared_ptr<AccountSettings>& record, TLock& lock);

    std::string getUserId() const { return _userId; }
    std::string getEmail();
    std::string getZorbelId();
    // A copy of "Account"; its "Pwd" is the sealed form.
    TAccountXML getAccount();
    // The clear password, for the web service's security header; "" when
    // none is stored or it cannot be opened.
    std::string getPassword();
    Authentication getAuthentication();
    std::string getSecureProfileUrl();
    bool isRegistered();
    bool isProfileSet();
    bool isEmailValidated();
    bool isCalendarInitialized();

    // False for an empty text; otherwise whether it equals the password.
    bool checkPassword(const std::string& password);
    // Whether less than a day is left before the registration expires; now
    // in seconds since 1970. Never in a test mode (runtime mode other than 0).
    bool needsRenewal(int64_t now);
    bool needsRenewal();

    // "Pwd" may be clear or sealed; it is stored sealed.
    void setAccount(const TAccountXML& account);
    void setRegistered(const std::string& zorbelId, const Authentication& authentication);
    void setAuthentication(const Authentication& authentication);
    void setEmailValidated(bool validated);
    void setCalendarInitialized();
    void setSecureProfileUrl(const std::string& url);
    void setProfile(const TProfileXML& profile);

    // Writes the record to "Detail.xml", sealing a clear password first.
    // Takes "Account".
    void save();
    // Reads the record of a user from its "Detail.xml" (defaults when none).
    static void load(const std::string& userId, AccountSettings& record);

private:
    // The clear text of a stored "Pwd" (sealed or from before sealing).
    bool openPassword(std::string& clear);

    const std::string _userId;
    std::shared_ptr<AccountSettings> _record;
    TLock& _lock;
    TLoggerPtr _logger;
};
