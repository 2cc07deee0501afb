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
};
