#pragma once
#include "app/tstoredlogin.h"
#include "log/tloggerptr.h"
#include "xml/tzorbeloption.h"

#include <cstdint>
#include <string>

// The shell's values in the current user's registry: the stored login (also
// read by the mail-client add-in) and the start-with-the-system option with
// its Run value. Main thread, except writeStartOption (the command
// interface's thread).
// "PWD" holds the password sealed with the per-user data protection, as the
// account manager keeps it; it is opened in memory only and never logged,
// and a value in any other form reads as absent.
class ShellRegistry
{
public:
    static constexpr const char* kOutlookKey = TStoredLogin::kOutlookKey;
    static constexpr const char* kZorbelKey = TStoredLogin::kZorbelKey;
    static constexpr const char* kOptionsKey = "Software\\Zorbel\\Options";
    static constexpr const char* kRunValue = "Zorbel";

    ShellRegistry();

    bool hasStoredPassword();
    // True when both e-mail and password are there; password in clear.
    bool readStoredLogin(std::string& email, std::string& password, bool& signOut);
    // password: sealed, or clear (sealed here). False when any write fails.
    bool storeLogin(const std::string& password, const std::string& email, const std::string& secureProfileUrl);
    TZorbelOption readOptions();
    // The start option and the start-with-desktop value "Zorbel" of the Run
    // key (the program's path, or deleted); both keys are made when missing.
    // False at the first write or delete that fails.
    bool writeStartOption(bool runAtStartup, const std::string& program);
    // "UserNo" (32 bits) under kZorbelKey: the runtime's port offset, so that
    // the add-in of the same user meets it at the same ports.
    bool publishUserNumber(uint32_t userNo);

private:
    // The clear password of "PWD" of the open key; false when absent.
    static bool openPassword(const std::string& stored, std::string& clear);

    TLoggerPtr _logger;
};
