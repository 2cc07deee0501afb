#pragma once
#include "log/tloggerptr.h"

#include <string>

// The login the mail-client add-in logs in to the runtime with, and the
// desktop shell signs the account in with at its next start: "EMail", "PWD"
// and "SIGNOUT" (always true) under kOutlookKey and "SURL" (the secure
// profile address) under kZorbelKey of the current user's registry. "PWD"
// holds the password sealed with the per-user data protection, as the
// account manager keeps it; it is never written in clear, and the password
// is never logged.
class TStoredLogin
{
public:
    static constexpr const char* kOutlookKey = "Software\\Zorbel\\Outlook";
    static constexpr const char* kZorbelKey = "Software\\Zorbel";

    // password: sealed, or clear (sealed here). False when a key cannot be
    // made or a value not written (each logged at ERROR to the logger); the
    // values written before stay.
    static bool write(const std::string& password, const std::string& email, const std::string& secureProfileUrl,
                      const TLoggerPtr& logger);
    // The stored account of the user as it is now. Values that already say
    // the same are left as they are. False when the user is not stored, its
    // password cannot be opened, or a write fails.
    static bool storeAccount(const std::string& userId);

private:
    // Whether the store holds exactly these values; password in clear.
    static bool holds(const std::string& password, const std::string& email, const std::string& secureProfileUrl);
};
