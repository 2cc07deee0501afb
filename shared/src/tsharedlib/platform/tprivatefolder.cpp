#include "platform/tprivatefolder.h"

#include "platform/topenfolder.h"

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

// The one check of a folder's owner and mode. Own: the folder may hold the
// user's files: it is the user's and no other user may write in it. Above:
// no other user can rename, remove or replace what it holds: it is the
// user's or root's, and others may write in it only when it is sticky.
enum class Role { Own, Above };

std::string folderProblem(const struct stat& info, Role role)
{
    if (!S_ISDIR(info.st_mode))
        return "is not a folder";
    if (info.st_uid != ::geteuid() && (role == Role::Own || info.st_uid != 0))
        return "belongs to another user";
    // A sticky folder lets others add entries but not touch this user's.
    if (role == Role::Above && (info.st_mode & S_ISVTX))
        return std::string();
    if (info.st_mode & S_IWOTH)
        return "can be written by other users";
    if ((info.st_mode & S_IWGRP) && (info.st_gid != ::getegid() || groupHasMembers(info.st_gid)))
        return "can be written by its group";
    return std::string();
}

// One step down from the open folder: the folder of that name in it, made
// when create and missing, never through a link, checked for its role.
// -1 with found empty when it is missing; -1 with found saying why when it
// is refused.
int openStep(int above, const std::string& name, bool create, Role role, std::string& found)
{
    if (create && ::mkdirat(above, name.c_str(), 0700) != 0 && errno != EEXIST) {
        found = "cannot be made";
        return -1;
    }
    const int fd = ::openat(above, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    struct stat info;
    if (fd < 0) {
        const int error = errno;
        if (error == ENOENT && !create)
            return -1;
        found = ::fstatat(above, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(info.st_mode)
                    ? "is a link"
                    : error == ENOTDIR ? "is not a folder" : "cannot be read";
        return -1;
    }
    found = ::fstat(fd, &info) == 0 ? folderProblem(info, role) : "cannot be read";
    if (found.empty())
        return fd;
    ::close(fd);
    return -1;
}

// The names of a relative path; none when one is empty, "." or "..".
std::vector<std::string> namesOf(const std::string& below)
{
    std::vector<std::string> names;
    std::string::size_type from = 0;
    while (true) {
        const std::string::size_type slash = below.find('/', from);
        const std::string name = below.substr(from, slash == std::string::npos ? std::string::npos : slash - from);
        if (name.empty() || name == "." || name == "..")
            return {};
        names.push_back(name);
        if (slash == std::string::npos)
            return names;
        from = slash + 1;
    }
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
    const std::string problem = folderProblem(*info, Role::Own);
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
    problem = folderProblem(info, Role::Own);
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
            const std::string found = folderProblem(info, Role::Above);
            if (!found.empty()) {
                problem = folder + " lies in " + at + ", which " + found;
                return false;
            }
        }
    }
    return true;
}

std::shared_ptr<TOpenFolder> TPrivateFolder::open(const std::string& base, const std::string& below, bool create,
                                                  std::string& problem)
{
    problem.clear();
    const std::string folder = TOpenFolder::join(base, below);
    std::vector<std::string> names = namesOf(below);
    if (base.empty() || base[0] != '/' || names.empty()) {
        problem = folder + " is not a folder's name";
        return nullptr;
    }
    struct stat info;
    if (!create && ::lstat(folder.c_str(), &info) != 0 && errno == ENOENT)
        return nullptr;
    if (!hasSafeParents(folder, problem))
        return nullptr;
    // The deepest part of base that is there is opened as named: a link
    // there is the user's own choice, and hasSafeParents judged where it
    // leads. Every folder below it is made and opened by its name in the
    // one above, never through a link, so nothing planted meanwhile is
    // followed.
    std::string at = base;
    while (at != "/" && ::stat(at.c_str(), &info) != 0) {
        if (!create) {
            if (errno != ENOENT)
                problem = folder + " lies in " + at + ", which " +
                          (errno == ENOTDIR ? "is not a folder" : "cannot be read");
            return nullptr;
        }
        names.insert(names.begin(), at.substr(at.find_last_of('/') + 1));
        at = parentOf(at);
    }
    int fd = ::open(at.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    std::string found = fd < 0                    ? (errno == ENOTDIR ? "is not a folder" : "cannot be read")
                        : ::fstat(fd, &info) != 0 ? "cannot be read"
                                                  : folderProblem(info, Role::Above);
    for (std::size_t i = 0; found.empty() && i < names.size(); ++i) {
        at = TOpenFolder::join(at, names[i]);
        const int next = openStep(fd, names[i], create, i + 1 == names.size() ? Role::Own : Role::Above, found);
        ::close(fd);
        fd = next;
        if (fd < 0 && found.empty())
            return nullptr;
    }
    if (!found.empty()) {
        if (fd >= 0)
            ::close(fd);
        problem = at == folder ? folder + " " + found : folder + " lies in " + at + ", which " + found;
        return nullptr;
    }
    return std::make_shared<TOpenFolder>(folder, fd);
}

bool TPrivateFolder::makePrivateFolder(const std::string& folder)
{
    const std::string::size_type slash = folder.find_last_of('/');
    if (slash == std::string::npos)
        return false;
    std::string problem;
    const std::shared_ptr<TOpenFolder> made =
        open(slash == 0 ? "/" : folder.substr(0, slash), folder.substr(slash + 1), true, problem);
    // What others may still read or enter is taken away on the folder opened.
    return made && made->makeOwnerOnly();
}
