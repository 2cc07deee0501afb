#include "base/tuitimestamp.h"

#include "base/tsystemsettings.h"
#include "platform/tappdatafolder.h"

#include <apr_time.h>

#include <atomic>
#include <cstdint>

namespace {
std::atomic<int64_t> g_stamp{apr_time_now()};
std::atomic<bool> g_directoryEnsured{false};
}

void updateUITimestampFile(const TTimestamp& time)
{
    // Every stored row moves the stamp: the data folder is looked up (and
    // made) only until the directory is there.
    if (!g_directoryEnsured.load())
        getUITimestampFilePath();
    g_stamp.store(time.getTime());
}

std::string getUITimestampFilePath()
{
    std::string path = TSystemSettings::getInstance().getDataFolder() + "/tdata/";
    if (!g_directoryEnsured.exchange(true))
        TAppDataFolder::makeDirectories(path.substr(0, path.size() - 1));
    return path;
}

std::string writeUITimestampScript()
{
    return "tmStMP('" + TTimestamp(g_stamp.load()).toString(TTimestamp::MILLISECONDS) + "');";
}
