/*
 * Turns a path into its final form once, in the constructor, and runs the existence, listing and
 * removal calls on that stored _path. Relative paths that start with a dot depend on
 * productFolder(), which reads the settings and makes the folder on its first call.
 */
#include "base/tfilesystementry.h"

#include "base/tsystemsettings.h"
#include "platform/tappdatafolder.h"

#include <apr_file_info.h>

#include <cstring>
#include <dirent.h>
#include <mutex>
#include <sys/stat.h>
#include <unistd.h>

namespace {
std::string absolutePath(const std::string& path)
{
    if (path.empty() || path[0] != '.')
        return path;
    // Only the dot is dropped: "./logs" becomes the product folder followed by "/logs".
    return TFileSystemEntry::productFolder() + path.substr(1);
}

void removeEntry(const std::string& path)
{
    // lstat() describes a link itself, so a link to a directory is unlinked below; stat() would
    // lead the removal into the link's target.
    struct stat info;
    if (::lstat(path.c_str(), &info) != 0)
        return;
    if (!S_ISDIR(info.st_mode)) {
        ::unlink(path.c_str());
        return;
    }
    // The entries go first, because rmdir() takes only an empty directory.
    if (DIR* dir = ::opendir(path.c_str())) {
        while (struct dirent* entry = ::readdir(dir)) {
            if (std::strcmp(entry->d_name, ".") != 0 && std::strcmp(entry->d_name, "..") != 0)
                removeEntry(path + "/" + entry->d_name);
        }
        ::closedir(dir);
    }
    ::rmdir(path.c_str());
}
}

TFileSystemEntry::TFileSystemEntry(const std::string& path)
    : _path(absolutePath(path)), _pool("filesystementry"), _logger(getLogger("Zorbel.RT.FILE"))
{
}

TFileSystemEntry::~TFileSystemEntry() = default;

std::string TFileSystemEntry::productFolder()
{
    static std::once_flag once;
    static std::string folder;
    // Later changes of the data folder setting have no effect on the result.
    std::call_once(once, [] {
        folder = TSystemSettings::getInstance().getDataFolder();
        TAppDataFolder::makeDirectories(folder);
    });
    return folder;
}

bool TFileSystemEntry::isSafeName(const std::string& name)
{
    // The explicit length 3 keeps the NUL in the searched set; without it the literal would end
    // after the backslash.
    return !name.empty() && name[0] != '.' && name.find_first_of(std::string("/\\\0", 3)) == std::string::npos &&
           name.find("..") == std::string::npos;
}

bool TFileSystemEntry::exists()
{
    // A pool of its own frees the query's memory on return, where repeated calls on _pool would
    // pile it up.
    TMemPool queryPool("exists");
    apr_finfo_t info;
    return apr_stat(&info, _path.c_str(), APR_FINFO_NORM, queryPool.get()) == APR_SUCCESS;
}

bool TFileSystemEntry::makeDirs()
{
    return TAppDataFolder::makeDirectories(_path, 0700);
}

void TFileSystemEntry::listDirectory(std::vector<std::string>& names)
{
    DIR* dir = ::opendir(_path.c_str());
    if (!dir)
        return;
    while (struct dirent* entry = ::readdir(dir)) {
        if (std::strcmp(entry->d_name, ".") != 0 && std::strcmp(entry->d_name, "..") != 0)
            names.push_back(entry->d_name);
    }
    ::closedir(dir);
}

void TFileSystemEntry::removeTree()
{
    if (!_path.empty())
        removeEntry(_path);
}
