#pragma once
#include <string>

// Stand-in of the platform's "Run" key of the current user: each value is a
// desktop entry "<name in lower case>.desktop" in the user's autostart folder
// ($XDG_CONFIG_HOME/autostart, else ~/.config/autostart), started by the
// desktop session at log-on. Names are letters, digits, "-", "_" and ".".
// The folder is used only as the user's folders are (TPrivateFolder::open):
// held open while an entry is written or removed, never through a link below
// its parent, and not at all where another user could write in it.
class TAutostartEntry
{
public:
    // The folder, or "" when the system cannot tell it.
    static std::string folder();
    // Whether it is there and not refused.
    static bool folderExists();
    // Makes the folder and its missing parents (mode 0700).
    static bool createFolder();
    // Writes the entry atomically; its Exec line starts the program without
    // arguments. False when the folder is missing or refused, the name or
    // the path cannot stand in an entry, or the file cannot be written.
    static bool write(const std::string& name, const std::string& program);
    // Deletes the entry; an entry that is not there counts as deleted.
    static bool remove(const std::string& name);
    // The program path as an Exec line holds it: quoted whole, with the
    // desktop-entry escapes; "" when the path holds control characters or
    // is not UTF-8.
    static std::string execField(const std::string& program);
    // The entry's file; "" for a name that is refused.
    static std::string fileOf(const std::string& name);
};
