#pragma once
#include <cstdint>
#include <string>
#include <vector>

// Stand-in of the desktop platform's registry: typed values under key paths
// ("Software\Zorbel\Outlook"), one text file per hive in the settings folder
// (mode 0700, files 0600), reached only through the folder as it was opened
// at its first use (TUserFolders::open). Key paths and value names are
// compared ignoring case. Every write reads the file afresh under a lock
// shared by all processes and replaces it whole, so concurrent writers lose
// nothing and readers never see half a file. The local machine's hive is
// read-only, from the file named by kMachineVariable. The current user's
// kRunKey is the autostart folder (TAutostartEntry): the key exists when the
// folder does, and its text values are written and deleted as desktop
// entries (they are not read back; deleting a missing one succeeds).
class TRegistryStore
{
public:
    static constexpr const char* kMachineVariable = "ZORBEL_MACHINE_REGISTRY";
    static constexpr const char* kRunKey = "Software\\Microsoft\\Windows\\CurrentVersion\\Run";

    enum Hive { ClassesRoot, CurrentUser, LocalMachine };
    // The platform's numbers of the value types.
    enum Type { None = 0, Text = 1, ExpandText = 2, Binary = 3, Dword = 4 };

    struct Value
    {
        Type type = None;
        std::string data;
    };

    // The hive's file where its folder was opened; "" when it has none, or
    // the settings folder is refused.
    static std::string fileOf(Hive hive);

    static bool keyExists(Hive hive, const std::string& path);
    // Makes the key and its missing parents.
    static bool createKey(Hive hive, const std::string& path);
    // False when the key or value is missing.
    static bool readValue(Hive hive, const std::string& path, const std::string& name, Value& value);
    // The key must exist.
    static bool writeValue(Hive hive, const std::string& path, const std::string& name, const Value& value);
    static bool deleteValue(Hive hive, const std::string& path, const std::string& name);
    // Removes the key with its values and every key below it; a missing key
    // counts as removed.
    static bool deleteKey(Hive hive, const std::string& path);
    // The names of the keys directly below the key, as they were written.
    static std::vector<std::string> subKeys(Hive hive, const std::string& path);

    static Value text(const std::string& value) { return Value{Text, value}; }
    // Four bytes, least significant first.
    static Value dword(uint32_t value);
    static uint32_t toDword(const std::string& data);
};
