/*
 * Reads and writes the shell's registry values; no key stays open between calls. Failures come
 * back as false or as default options, so the caller can go on. Both password readers share
 * openPassword.
 */
#include "shellregistry.h"

#include "platform/tdataprotection.h"
#include "registrykey.h"

ShellRegistry::ShellRegistry() : _logger(getLogger("Zorbel.App"))
{
}

// A value that opens to an empty text counts as no password, just like one that cannot be opened.
bool ShellRegistry::openPassword(const std::string& stored, std::string& clear)
{
    return TDataProtection::unprotect(stored, clear) && !clear.empty();
}

bool ShellRegistry::hasStoredPassword()
{
    RegistryKey key;
    // Looked up first, because opening with true makes a missing key: a mere question must not
    // leave one behind, and a user without a login is no error to log.
    if (!key.keyExists(kOutlookKey))
        return false;
    if (!key.setKey(kOutlookKey, true)) {
        LOG4CXX_ERROR(_logger, "Fail to set registry outlook key");
        return false;
    }
    std::string clear;
    return openPassword(key.readString("PWD", ""), clear);
}

// When the key does not open, the three outputs keep what the caller had in them. When just the
// password is missing, email and signOut are still filled although the result is false.
bool ShellRegistry::readStoredLogin(std::string& email, std::string& password, bool& signOut)
{
    LOG4CXX_DEBUG(_logger, "Get Registry login information");
    RegistryKey key;
    if (!key.setKey(kOutlookKey, false)) {
        LOG4CXX_ERROR(_logger, "Login information not available in registry or unable to open " << kOutlookKey);
        return false;
    }
    email = key.readString("EMail", "");
    // Empties whatever a failed opening left, so that the return value below counts the password
    // as missing.
    if (!openPassword(key.readString("PWD", ""), password))
        password.clear();
    // Without the value the default 1 makes signOut true.
    signOut = key.readBool("SIGNOUT", 1) != 0;
    return !email.empty() && !password.empty();
}

bool ShellRegistry::storeLogin(const std::string& password, const std::string& email,
                               const std::string& secureProfileUrl)
{
    // The program writes the same values on its other paths: one writer.
    return TStoredLogin::write(password, email, secureProfileUrl, _logger);
}

TZorbelOption ShellRegistry::readOptions()
{
    TZorbelOption options;
    RegistryKey key;
    if (!key.setKey(kOptionsKey, false)) {
        LOG4CXX_WARN(_logger, "Options information not available in registry or unable to open " << kOptionsKey);
        return options;
    }
    // An absent value reads as 1, so the option counts as on until it is switched off.
    options.general.runAtStartup.set(key.readBool("StartZorbelAsWindowsStart", 1) == 1);
    return options;
}

bool ShellRegistry::writeStartOption(bool runAtStartup, const std::string& program)
{
    RegistryKey key;
    // Nothing else makes the two keys: without this the option could never be set.
    if (!key.setKey(kOptionsKey, true) || !key.writeBool("StartZorbelAsWindowsStart", runAtStartup)) {
        LOG4CXX_ERROR(_logger, "Fail to write the start option in " << kOptionsKey);
        return false;
    }
    // The option written above is not taken back: when this key or its entry fails, the result is
    // false though the option already has its new value.
    if (!key.setKey(TRegistryStore::kRunKey, true)) {
        LOG4CXX_ERROR(_logger, "Fail to open the start-up key");
        return false;
    }
    const bool done = runAtStartup ? key.writeString(kRunValue, program) : key.deleteValue(kRunValue);
    if (!done)
        LOG4CXX_ERROR(_logger, "Fail to " << (runAtStartup ? "write" : "delete") << " the start-up entry");
    return done;
}

bool ShellRegistry::publishUserNumber(uint32_t userNo)
{
    // A failed createKey ends the chain before the write; either failure gives the one log line
    // below.
    const bool done = TRegistryStore::createKey(TRegistryStore::CurrentUser, kZorbelKey) &&
                      TRegistryStore::writeValue(TRegistryStore::CurrentUser, kZorbelKey, "UserNo",
                                                 TRegistryStore::dword(userNo));
    if (!done)
        LOG4CXX_ERROR(_logger, "Fail to write UserNo in " << kZorbelKey);
    return done;
}
