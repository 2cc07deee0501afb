#include "platform/tappdatafolder.h"

#include <cerrno>
#include <cstdlib>
#include <sys/stat.h>

namespace {
// Only absolute values count: a relative XDG path is invalid by definition,
// and a relative root would move with the working directory.
std::string absoluteVariable(const char* name)
{
    const char* value = std::getenv(name);
    if (!value || value[0] != '/')
        return std::string();
    return value;
}

bool isDirectory(const std::string& path)
{
    struct stat info;
    return ::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}
}

std::string TAppDataFolder::localAppData(bool create)
{
    std::string folder = absoluteVariable(kRootVariable);
    if (folder.empty())
        folder = absoluteVariable("XDG_DATA_HOME");
    if (folder.empty()) {
        std::string home = absoluteVariable("HOME");
        if (home.empty())
            return std::string();
        folder = home + "/.local/share";
    }
    while (folder.size() > 1 && folder.back() == '/')
        folder.pop_back();
    if (create && !makeDirectories(folder))
        return std::string();
    return folder;
}

bool TAppDataFolder::makeDirectories(const std::string& path, unsigned mode)
{
    if (path.empty())
        return false;
    // Asked for on every use of a folder: one look when it is there already.
    if (isDirectory(path))
        return true;
    for (std::string::size_type at = path.find('/', 1);; at = path.find('/', at + 1)) {
        std::string part = path.substr(0, at);
        if (!part.empty() && ::mkdir(part.c_str(), mode) != 0 && errno != EEXIST)
            return false;
        if (at == std::string::npos)
            break;
    }
    return isDirectory(path);
}
