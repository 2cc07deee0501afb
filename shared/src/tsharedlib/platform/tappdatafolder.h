#pragma once
#include <string>

// Stand-in of the shell's local application data folder: $XDG_DATA_HOME, else
// ~/.local/share. The environment variable kRootVariable, when set, replaces
// both, so that a test can keep all data in a temporary folder.
class TAppDataFolder
{
public:
    static constexpr const char* kRootVariable = "ZORBEL_APPDATA_ROOT";

    // The folder, or "" when the system cannot tell it (no usable variable).
    // With create set, the folder and its missing parents are made (mode 0700);
    // a folder that cannot be made also answers "".
    static std::string localAppData(bool create);

    // Makes path and its missing parents with the given mode; true when the
    // path is a directory afterwards.
    static bool makeDirectories(const std::string& path, unsigned mode = 0700);

    // Whether the folder may hold this user's data: it (a link to it is
    // followed) and, with below set, every folder under it are the user's own
    // and no other user may write in them; a group may write only when it is
    // the user's own group with no other member. Below it there is no link
    // and nothing of another user's. A missing folder is fine: it is made
    // private. On false, problem names the folder and what is wrong.
    static bool isPrivate(const std::string& folder, bool below, std::string& problem);

    // Whether no other user can move or replace the folder: every folder
    // above it, up to the root, as written and as links lead, is the user's
    // or root's, and no other user may write in it unless it is sticky (as
    // ssh checks a home folder). Missing parts are skipped: they are made
    // private. On false, problem names the folder above and what is wrong.
    static bool hasSafeParents(const std::string& folder, std::string& problem);

    // Makes the folder (its parents with makeDirectories) as a real folder
    // of the user's that only the user may write: true when it is one
    // afterwards, false when a link or another's folder stands there.
    static bool makePrivateFolder(const std::string& folder);
};
