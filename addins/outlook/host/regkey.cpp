/*
 * Turns a hive number and a path into a Place that each value taken from the key receives.
 * Building or indexing a key does not touch the store; only exists() asks it directly.
 */
#include "host/regkey.h"

namespace wexmar {

RegKey::RegKey(const std::string& path, TRegistryStore::Type valueType, int selector)
{
    // For a refused selector hive keeps its default, CurrentUser, so usable has to be tested
    // before hive is used.
    _place.usable = HiveFromSelector(selector, _place.hive);
    _place.path = path;
    _place.type = valueType;
}

bool RegKey::HiveFromSelector(int selector, TRegistryStore::Hive& hive)
{
    switch (selector) {
    case ClassesRoot: hive = TRegistryStore::ClassesRoot; return true;
    case LocalMachine: hive = TRegistryStore::LocalMachine; return true;
    case CurrentConfig:
    case Users:
    case DynData: return false;
    default: hive = TRegistryStore::CurrentUser; return true;
    }
}

RegValue RegKey::operator[](const std::string& name) const
{
    return RegValue(_place, name);
}

bool RegKey::exists() const
{
    return _place.usable && TRegistryStore::keyExists(_place.hive, _place.path);
}

}
