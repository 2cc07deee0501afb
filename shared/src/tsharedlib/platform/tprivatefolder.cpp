#include "platform/tprivatefolder.h"

#include "platform/tappdatafolder.h"

#include <cerrno>
#include <fcntl.h>
#include <ftw.h>
#include <grp.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <set>
#include <vector>

namespace {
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

// "" when no other user can rename, remove or replace what the folder holds.
std::string parentProblem(const struct stat& info)
{
    if (!S_ISDIR(info.st_mode))
        return "is not a folder";
    if (info.st_uid != ::geteuid() && info.st_uid != 0)
        return "belongs to another user";
    // A sticky folder lets others add entries but not touch this user's.
    if (info.st_mode & S_ISVTX)
        return std::string();
    if (info.st_mode & S_IWOTH)
        return "can be written by other users";
    if ((info.st_mode & S_IWGRP) && (info.st_gid != ::getegid() || groupHasMembers(info.st_gid)))
        return "can be written by its group";
    return std::string();
}

std::string parentOf(const std::string& path)
{
    const std::string::size_type slash = path.find_last_of('/');
    if (slash == std::string::npos)
        return std::string();
    return slash == 0 ? "/" : path.substr(0, slash);
}

// Whether the path is a link that another user made: in a sticky folder its
// owner may remove it and make it lead elsewhere at any time.
bool isForeignLink(const std::string& path)
{
    struct stat info;
    return ::lstat(path.c_str(), &info) == 0 && S_ISLNK(info.st_mode) && info.st_uid != ::geteuid() &&
           info.st_uid != 0;
}

// The walk's findings: nftw passes no state of its own.
thread_local std::string* t_problem = nullptr;

int checkEntry(const char* path, const struct stat* info, int kind, struct FTW*)
{
    // A link could lead the user's files anywhere, another user's file in
    // the tree could be a hard link to one of that user's.
    if (kind == FTW_SL) {
        *t_problem = std::string(path) + " is a link";
        return 1;
    }
    // What another process of the user's removed meanwhile (a pipe, a
    // replaced file) is no finding.
    struct stat now;
    if (kind == FTW_NS && ::lstat(path, &now) != 0 && errno == ENOENT)
        return 0;
    if (kind == FTW_DNR || kind == FTW_NS) {
        *t_problem = std::string(path) + " cannot be read";
        return 1;
    }
    if (kind != FTW_D) {
        if (info->st_uid == ::geteuid())
            return 0;
        *t_problem = std::string(path) + " belongs to another user";
        return 1;
    }
    const std::string problem = folderProblem(*info);
    if (problem.empty())
        return 0;
    *t_problem = std::string(path) + " " + problem;
    return 1;
}
}

bool TPrivateFolder::isSafe(const std::string& folder, bool below, std::string& problem)
{
    return hasSafeParents(folder, problem) && isPrivate(folder, below, problem);
}

bool TPrivateFolder::isPrivate(const std::string& folder, bool below, std::string& problem)
{
    struct stat info;
    if (below && ::lstat(folder.c_str(), &info) == 0 && S_ISLNK(info.st_mode)) {
        problem = folder + " is a link";
        return false;
    }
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

bool TPrivateFolder::hasSafeParents(const std::string& folder, std::string& problem)
{
    std::set<std::string> checked;
    // Each folder above, as written; where a link leads, the folders above
    // its end too. The folder itself is isPrivate's.
    for (std::string part = folder; !part.empty(); part = part == "/" ? "" : parentOf(part)) {
        if (isForeignLink(part)) {
            problem = part == folder ? folder + " is a link of another user"
                                     : folder + " lies in " + part + ", which is a link of another user";
            return false;
        }
        char resolved[PATH_MAX];
        if (!::realpath(part.c_str(), resolved))
            continue;
        const std::string first = part == folder ? parentOf(resolved) : std::string(resolved);
        for (std::string at = first; !at.empty(); at = at == "/" ? "" : parentOf(at)) {
            if (!checked.insert(at).second)
                break;
            struct stat info;
            if (::stat(at.c_str(), &info) != 0) {
                problem = folder + " lies in " + at + ", which cannot be read";
                return false;
            }
            const std::string found = parentProblem(info);
            if (!found.empty()) {
                problem = folder + " lies in " + at + ", which " + found;
                return false;
            }
        }
    }
    return true;
}

bool TPrivateFolder::makePrivateFolder(const std::string& folder)
{
    const std::string parent = parentOf(folder);
    const std::string name = folder.substr(folder.find_last_of('/') + 1);
    if (parent.empty() || name.empty() || name == "." || name == ".." || !TAppDataFolder::makeDirectories(parent))
        return false;
    const int above = ::open(parent.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (above < 0)
        return false;
    // Made and opened by its name in the folder above: a link at that name
    // is neither followed nor taken.
    int fd = -1;
    if (::mkdirat(above, name.c_str(), 0700) == 0 || errno == EEXIST)
        fd = ::openat(above, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    ::close(above);
    if (fd < 0)
        return false;
    struct stat info;
    bool ok = ::fstat(fd, &info) == 0 && folderProblem(info).empty();
    // What others may still read or enter is taken away on the folder opened.
    if (ok && (info.st_mode & 077) != 0)
        ok = ::fchmod(fd, 0700) == 0;
    ::close(fd);
    return ok;
}
