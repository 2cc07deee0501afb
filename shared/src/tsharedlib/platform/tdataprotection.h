#pragma once
#include <string>

// Stand-in of the per-user data protection of the desktop platform: texts are
// sealed with AES-256-GCM under a random key of the user's own, kept in a
// file readable only by the user ("data.key", mode 0600, in the settings
// folder made with mode 0700 and reached only as it was opened,
// TUserFolders::open). The key is made from the system's random source at
// the first protect. Sealed texts carry a prefix, so that a text stored
// before protection existed is told apart.
class TDataProtection
{
public:
    static constexpr const char* kRootVariable = "ZORBEL_CONFIG_ROOT";
    static constexpr const char* kPrefix = "zdp1:";

    // $ZORBEL_CONFIG_ROOT, else $XDG_CONFIG_HOME, else ~/.config; then
    // "/zorbel". "" when none can be told.
    static std::string configFolder();
    // The key file (where its folder was opened); a setting overrides the
    // default place ("" restores it). "" when the settings folder is refused.
    static std::string keyFile();
    static void setKeyFile(const std::string& path);

    // The sealed text; "" when there is no key and none can be made.
    static std::string protect(const std::string& clear);
    // True and the clear text when sealed is a sealed text that opens under
    // the key; false otherwise (clear untouched).
    static bool unprotect(const std::string& sealed, std::string& clear);
    // Whether the text has the form of a sealed text.
    static bool isProtected(const std::string& text);
};
