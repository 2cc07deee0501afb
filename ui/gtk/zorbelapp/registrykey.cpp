/*
 * Checks paths and value types before passing requests to the registry store, using a hive and a
 * current path kept between calls. Value reads and writes need a path set first; with an empty one
 * they fail without reaching the store. Reads then give the caller's fallback.
 */
#include "registrykey.h"

bool RegistryKey::setRootKey(Root root)
{
    switch (root) {
    // A change of root leaves the current path as it is, so later reads and writes use the same
    // path under the new hive.
    case ClassesRoot:
        _hive = TRegistryStore::ClassesRoot;
        return true;
    case CurrentUser:
        _hive = TRegistryStore::CurrentUser;
        return true;
    case LocalMachine:
        _hive = TRegistryStore::LocalMachine;
        return true;
    default:
        return false;
    }
}

bool RegistryKey::keyExists(const std::string& path) const
{
    return !path.empty() && path[0] != '\\' && TRegistryStore::keyExists(_hive, path);
}

bool RegistryKey::setKey(const std::string& path, bool canCreate)
{
    if (path.empty()) {
        _path.clear();
        return true;
    }
    if (path[0] == '\\')
        return false;
    // Without canCreate the key must exist already. On failure the previous path stays current.
    const bool ok = canCreate ? TRegistryStore::createKey(_hive, path) : TRegistryStore::keyExists(_hive, path);
    if (ok)
        _path = path;
    return ok;
}

bool RegistryKey::read(const std::string& name, TRegistryStore::Value& value) const
{
    return !_path.empty() && TRegistryStore::readValue(_hive, _path, name, value);
}

std::string RegistryKey::readString(const std::string& name, const std::string& fallback) const
{
    TRegistryStore::Value value;
    if (!read(name, value) || (value.type != TRegistryStore::Text && value.type != TRegistryStore::ExpandText))
        return fallback;
    return value.data;
}

uint32_t RegistryKey::readBool(const std::string& name, uint32_t fallback) const
{
    TRegistryStore::Value value;
    // A value that exists but holds no bytes counts as missing.
    if (!read(name, value) || value.data.empty())
        return fallback;
    return TRegistryStore::toDword(value.data);
}

bool RegistryKey::writeBool(const std::string& name, bool value)
{
    // Takes the bytes of a number value but stores them under the binary type, so getDataType
    // reports Binary for a boolean written here.
    const TRegistryStore::Value bytes{TRegistryStore::Binary, TRegistryStore::dword(value ? 1 : 0).data};
    return !_path.empty() && TRegistryStore::writeValue(_hive, _path, name, bytes);
}

bool RegistryKey::writeString(const std::string& name, const std::string& value)
{
    return !_path.empty() && TRegistryStore::writeValue(_hive, _path, name, TRegistryStore::text(value));
}

bool RegistryKey::deleteValue(const std::string& name)
{
    return !_path.empty() && TRegistryStore::deleteValue(_hive, _path, name);
}

int RegistryKey::getDataType(const std::string& name) const
{
    TRegistryStore::Value value;
    return read(name, value) ? value.type : 0;
}
