/*
 * Writes and deletes the registry entries through which the add-in and its class are found. Both
 * directions are chains of && over small helpers that return false on failure, so the order of the
 * terms is the order of the writes and the first failure skips the rest. Registering does the
 * application's keys first and the class second. Nothing is rolled back.
 */
#include "module/comregistration.h"

#include "module/wexmarids.h"
#include "platform/tregistrystore.h"

namespace wexmar {

namespace {
using Store = TRegistryStore;

// Texts are stored with their terminating NUL, as the platform's are.
bool text(Store::Hive hive, const std::string& key, const std::string& name, const std::string& value)
{
    // The key is created first, so the value has a place to go; a failed creation skips the write.
    return Store::createKey(hive, key) && Store::writeValue(hive, key, name, Store::text(value + '\0'));
}

bool dword(Store::Hive hive, const std::string& key, const std::string& name, uint32_t value)
{
    return Store::createKey(hive, key) && Store::writeValue(hive, key, name, Store::dword(value));
}

const std::string kAppIdKey = "AppID\\" + ids::APPID_Wexmar.text();
const char* const kAppIdByModule = "AppID\\Wexmar.DLL";
const std::string kClassKey = "CLSID\\" + ids::CLSID_Addin.text();

// Links two keys to the application id: one named by the id itself, one named by the module that
// holds the id as a value. The add-in's own entries go to the current user's hive.
bool registerApplication()
{
    const Store::Hive user = Store::CurrentUser;
    return text(Store::ClassesRoot, kAppIdKey, "", "Wexmar") &&
           text(Store::ClassesRoot, kAppIdByModule, "AppID", ids::APPID_Wexmar.text()) &&
           text(user, ids::kAddinKey, "FriendlyName", "Zorbel") &&
           text(user, ids::kAddinKey, "Description", "ATLCOM Wexmar") &&
           dword(user, ids::kAddinKey, "LoadBehavior", 3) && dword(user, ids::kAddinKey, "CommandLineSafe", 0);
}

// Both program ids lead to the same class id, and the independent one also names the versioned one
// under CurVer. The class key points back to both. Deleting it first removes leftover subkeys of
// an earlier registration; the chain continues only if that delete returns true, also when the key
// was not there.
bool registerClass(const std::string& modulePath)
{
    const Store::Hive classes = Store::ClassesRoot;
    const std::string clsid = ids::CLSID_Addin.text();
    const std::string progId = ids::kProgId;
    const std::string independent = ids::kVersionIndependentProgId;
    return text(classes, progId, "", "Addin Class") && text(classes, progId + "\\CLSID", "", clsid) &&
           text(classes, independent, "", "Addin Class") && text(classes, independent + "\\CLSID", "", clsid) &&
           text(classes, independent + "\\CurVer", "", progId) &&
           // The class's key is written whole.
           Store::deleteKey(classes, kClassKey) && text(classes, kClassKey, "", "Addin Class") &&
           text(classes, kClassKey + "\\ProgID", "", progId) &&
           text(classes, kClassKey + "\\VersionIndependentProgID", "", independent) &&
           Store::createKey(classes, kClassKey + "\\Programmable") &&
           text(classes, kClassKey + "\\InprocServer32", "", modulePath) &&
           text(classes, kClassKey + "\\InprocServer32", "ThreadingModel", "Apartment") &&
           text(classes, kClassKey, "AppID", ids::APPID_Wexmar.text()) &&
           text(classes, kClassKey + "\\TypeLib", "", ids::LIBID_WexmarLib.text());
}
}

HResult ComRegistration::Register(const std::string& modulePath)
{
    // The path is stored for later loading, so it must be absolute: "lib/a.so" is refused before
    // anything is written.
    if (modulePath.empty() || modulePath[0] != '/')
        return E_FAIL_RESULT;
    return registerApplication() && registerClass(modulePath) ? S_OK_RESULT : E_FAIL_RESULT;
}

HResult ComRegistration::Unregister()
{
    // The class key goes first. When a delete fails the later keys stay, and the result is a
    // failure.
    const Store::Hive classes = Store::ClassesRoot;
    // The shared parents ("CLSID", "AppID", the mail client's add-in list) stay.
    const bool ok = Store::deleteKey(classes, kClassKey) && Store::deleteKey(classes, ids::kProgId) &&
                    Store::deleteKey(classes, ids::kVersionIndependentProgId) &&
                    Store::deleteKey(classes, kAppIdKey) && Store::deleteKey(classes, kAppIdByModule) &&
                    Store::deleteKey(Store::CurrentUser, ids::kAddinKey);
    return ok ? S_OK_RESULT : E_FAIL_RESULT;
}

}
