#pragma once
#include "platform/tregistrystore.h"

#include <cstdint>
#include <string>

// A root key and a current key path over the registry store, with typed
// value reads and writes there. Short-lived, one thread at a time. Texts are
// written at any length; booleans are 4 binary bytes (1 or 0).
class RegistryKey
{
public:
    enum Root { ClassesRoot, CurrentUser, LocalMachine, Users };

    // Only the hives this system keeps are accepted (not Users: no other
    // user's hive is reachable here); a refused root changes nothing.
    bool setRootKey(Root root);
    bool keyExists(const std::string& path) const;
    // An empty path clears the current path. Paths must not start with "\".
    bool setKey(const std::string& path, bool canCreate);
    const std::string& currentPath() const { return _path; }

    // Text or expandable text (unexpanded); the default otherwise.
    std::string readString(const std::string& name, const std::string& fallback) const;
    // The first 4 bytes of the value as a number; the default when missing.
    uint32_t readBool(const std::string& name, uint32_t fallback) const;
    bool writeBool(const std::string& name, bool value);
    bool writeString(const std::string& name, const std::string& value);
    bool deleteValue(const std::string& name);
    // The value's type; 0 when it cannot be read.
    int getDataType(const std::string& name) const;

private:
    bool read(const std::string& name, TRegistryStore::Value& value) const;

    TRegistryStore::Hive _hive = TRegistryStore::CurrentUser;
    std::string _path;
};
