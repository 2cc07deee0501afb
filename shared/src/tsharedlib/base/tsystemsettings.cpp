/*
 * Answers each question about the system through a platform helper or APR, asking anew at every
 * call.
 */
#include "base/tsystemsettings.h"

#include "base/tmempool.h"
#include "platform/tappdatafolder.h"
#include "platform/tconnectionstate.h"
#include "platform/tsystemproxy.h"

#include <apr_file_info.h>

TSystemSettings& TSystemSettings::getInstance()
{
    // Never deleted, so it stays usable while other static objects are being destroyed.
    static TSystemSettings* instance = new TSystemSettings;
    return *instance;
}

std::string TSystemSettings::getDataFolder()
{
    std::string folder = TAppDataFolder::localAppData(true);
    // This fallback carries no "/Zorbel" suffix, and is itself empty when APR cannot tell the
    // working directory.
    if (folder.empty())
        return getCurrentDirectory();
    return folder + "/Zorbel";
}

std::string TSystemSettings::getCurrentDirectory()
{
    TMemPool pool("systemsettings");
    char* path = nullptr;
    if (apr_filepath_get(&path, APR_FILEPATH_NATIVE, pool.get()) != APR_SUCCESS || !path)
        return std::string();
    // The path was allocated from the pool; the returned string copies it before the pool is
    // destroyed.
    return path;
}

bool TSystemSettings::getProxy(std::string& proxy)
{
    std::string value = TSystemProxy::systemProxy();
    if (value.empty())
        return false;
    proxy = value;
    return true;
}

bool TSystemSettings::isConnected()
{
    return TConnectionState::isConnected();
}
