#include "platform/tappdatafolder.h"

#include <cerrno>
#include <cstdlib>
#include <ftw.h>
#include <grp.h>
#include <sys/stat.h>
#include <unistd.h>

#include <vector>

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

// Whether the group has members besides its primary ones (which the group
// file does not list); true when it cannot be told.
bool groupHasMembers(gid_t gid)
{
    std::vector<char> buffer(16384);
    group entry{};
    group* found = nullptr;
    while (::getgrgid_r(gid, &entry, buffer.data(), buffer.size(), &found) == ERANGE && buffer.size() < (1u << 20))
        buffer.resize(buffer.size() * 2);
    return !found || (found->gr_mem && found->gr_mem[0]);
}

// "" when the folder is the user's own and only the user may write in it.
std::string folderProblem(const struct stat& info)
{
    if (!S_ISDIR(info.st_mode))
        return "is not a folder";
    if (info.st_uid != ::geteuid())
        return "belongs to another user";
    if (info.st_mode & S_IWOTH)
        return "can be written by other users";
    if ((info.st_mode & S_IWGRP) && (info.st_gid != ::getegid() || groupHasMembers(info.st_gid)))
        return "can be written by its group";
    return std::string();
}

// The walk's findings: nftw passes no state of its own.
thread_local std::string* t_problem = nullptr;

int checkEntry(const char* path, const struct stat* info, int kind, struct FTW*)
{
    if (kind == FTW_SL)
        return 0;
    if (kind == FTW_DNR || kind == FTW_NS) {
        *t_problem = std::string(path) + " cannot be read";
        return 1;
    }
    if (kind != FTW_D)
        return 0;
    const std::string problem = folderProblem(*info);
    if (problem.empty())
        return 0;
    *t_problem = std::string(path) + " " + problem;
    return 1;
}
}

bool TAppDataFolder::isPrivate(const std::string& folder, bool below, std::string& problem)
{
    struct stat info;
    if (::stat(folder.c_str(), &info) != 0) {
        if (errno == ENOENT)
            return true;
        problem = folder + " cannot be read";
        return false;
    }
    problem = folderProblem(info);
    if (!problem.empty()) {
        problem = folder + " " + problem;
        return false;
    }
    if (!below)
        return true;
    std::string found;
    t_problem = &found;
    const int result = ::nftw(folder.c_str(), checkEntry, 16, FTW_PHYS);
    t_problem = nullptr;
    problem = found;
    return result == 0 && found.empty();
}

namespace {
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
