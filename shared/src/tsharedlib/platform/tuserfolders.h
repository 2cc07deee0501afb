#pragma once
#include <string>

// The folders of the user's files that the program and the add-in share: the
// data folder (TAppDataFolder), the runtime folder of the pipes and presence
// locks (TNamedPipe) and the settings folder of the settings store and its
// key (TDataProtection). A folder that another user could move, replace or
// reach into is not to be used at all.
class TUserFolders
{
public:
    enum Kind { DataFolder, RuntimeFolder, SettingsFolder };

    struct Refusal
    {
        Kind kind = DataFolder;
        // The folder and what is wrong with it.
        std::string problem;
    };

    // The first of the three that fails TPrivateFolder's checks; false when
    // none does. Looks only: nothing is made.
    static bool refused(Refusal& refusal);
    // "data folder", "runtime folder", "settings folder".
    static const char* nameOf(Kind kind);
};
