#pragma once
#include <memory>
#include <string>

class TOpenFolder;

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

    // Where a folder is: the folder its variable names (base, a link there
    // is followed) and the names below it; an empty base when no variable
    // tells it.
    struct Place
    {
        std::string base;
        std::string below;
        std::string path() const;
    };

    // The first of the three that fails TPrivateFolder's checks, each judged
    // through the folder as it was opened, what it holds included; false
    // when none does. Nothing is made; the runtime and settings folders that
    // are there are held open from here on (open).
    static bool refused(Refusal& refusal);
    // "data folder", "runtime folder", "settings folder".
    static const char* nameOf(Kind kind);

    static Place placeOf(Kind kind);
    // The runtime or settings folder, held open for the process: opened
    // (made when create and missing) at its first use, then reused while it
    // is at the same place, so a later swap of its path changes nothing.
    // Null when it is missing (problem "") or refused (problem names the
    // folder and what is wrong); the data folder is not held (null, "").
    static std::shared_ptr<TOpenFolder> open(Kind kind, bool create, std::string& problem);
    // Where the runtime or settings folder is held, else where it is to be
    // made; "" when it is refused or no variable tells it.
    static std::string pathOf(Kind kind);
};
