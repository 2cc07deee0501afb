#pragma once
#include "host/regvalue.h"

#include "platform/tregistrystore.h"

#include <string>

namespace wexmar {

// One registry key of the add-in under a hive chosen by number. Opening never
// creates the key: it is made by the first write through one of its values,
// so reading a missing key leaves the registry as it was. The hives the
// platform store lacks (current config, users, dynamic data) read empty and
// refuse writes; the local machine's hive is read-only.
class RegKey
{
public:
    // Selectors of the hives; any other number chooses the current user.
    enum Selector { ClassesRoot = 0, CurrentConfig = 1, CurrentUser = 2, LocalMachine = 3, Users = 4, DynData = 5 };

    RegKey(const std::string& path, TRegistryStore::Type valueType, int selector);

    // False for the hives the store lacks; hive is then left alone.
    static bool HiveFromSelector(int selector, TRegistryStore::Hive& hive);

    // A value of this key with the key's type; nothing is read yet.
    RegValue operator[](const std::string& name) const;

    bool exists() const;

private:
    RegValue::Place _place;
};

}
