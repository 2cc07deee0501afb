/*
 * Answers the folder of the browser pages from a process-wide setting, or from the current
 * directory while that setting is empty; g_mutex guards the setting.
 */
#include "common/twebfolder.h"

#include <mutex>
#include <unistd.h>

namespace {
std::mutex g_mutex;
std::string g_folder;
}

std::string TWebFolder::path()
{
    {
        std::lock_guard<std::mutex> guard(g_mutex);
        if (!g_folder.empty())
            return g_folder;
    }
    char buffer[4096];
    if (!::getcwd(buffer, sizeof buffer))
        return std::string();
    return std::string(buffer) + "/web";
}

void TWebFolder::setPath(const std::string& folder)
{
    std::string value = folder;
    // "/srv/pages//" becomes "/srv/pages", while a lone "/" is kept because of the size check.
    while (value.size() > 1 && value.back() == '/')
        value.pop_back();
    std::lock_guard<std::mutex> guard(g_mutex);
    g_folder = value;
}
