/*
 * Walks from the root to a folder one name at a time, holding one open descriptor and judging each
 * folder's owner and mode as it is opened. toBase works through a queue of names; down opens the
 * next without following links, and follow puts a link's target in front of the queue, so links
 * are resolved here and not by the kernel. Problems go through find into _above and _own. After
 * the first one refused keeps further folders from being made, and told words the message.
 */
#include "platform/tfolderwalk.h"

#include "platform/topenfolder.h"

#include <cerrno>
#include <climits>
#include <fcntl.h>
#include <grp.h>
#include <unistd.h>

#include <vector>

namespace {
// Whether the group has members besides its primary ones (which the group
// file does not list); true when it cannot be told.
bool groupHasMembers(gid_t gid)
{
    std::vector<char> buffer(16384);
    group entry{};
    group* found = nullptr;
    // The buffer doubles from 16 KiB, with 1 MiB as the last try. If that is still too small,
    // found stays null and the group counts as having members.
    while (::getgrgid_r(gid, &entry, buffer.data(), buffer.size(), &found) == ERANGE && buffer.size() < (1u << 20))
        buffer.resize(buffer.size() * 2);
    return !found || (found->gr_mem && found->gr_mem[0]);
}

// The names of a path, put in front of those still to walk.
void pushNames(std::deque<TFolderWalk::Name>& names, const std::string& path, const std::string& link)
{
    std::vector<TFolderWalk::Name> found;
    // Empty names are dropped: "/a//b/" gives a and b. With c still queued and a link target of
    // "x/y", the queue becomes x, y, c.
    for (std::string::size_type from = 0; from <= path.size();) {
        std::string::size_type slash = path.find('/', from);
        if (slash == std::string::npos)
            slash = path.size();
        if (slash > from)
            found.push_back({path.substr(from, slash - from), link});
        from = slash + 1;
    }
    names.insert(names.begin(), found.begin(), found.end());
}

bool readLink(int folder, const std::string& name, std::string& target)
{
    std::vector<char> buffer(PATH_MAX);
    const ssize_t length = ::readlinkat(folder, name.c_str(), buffer.data(), buffer.size());
    // readlinkat cuts a long target without an error, so a completely filled buffer counts as cut.
    // Refusing an empty target lets follow look at target[0].
    if (length <= 0 || static_cast<std::size_t>(length) >= buffer.size())
        return false;
    target.assign(buffer.data(), static_cast<std::size_t>(length));
    return true;
}

// As the kernel bounds a lookup's links.
const int kMostLinks = 40;
}

std::string TFolderWalk::problemOf(const struct stat& info, Role role)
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
    // A mode such as 0775 gets past this only when the group is the process's effective one and
    // lists no members.
    if ((info.st_mode & S_IWGRP) && (info.st_gid != ::getegid() || groupHasMembers(info.st_gid)))
        return "can be written by its group";
    return std::string();
}

bool TFolderWalk::isForeignLink(const struct stat& link)
{
    return link.st_uid != ::geteuid() && link.st_uid != 0;
}

std::string TFolderWalk::parentOf(const std::string& path)
{
    const std::string::size_type slash = path.find_last_of('/');
    if (slash == std::string::npos || slash == 0)
        return "/";
    return path.substr(0, slash);
}

// A finding above replaces the one before it, while _own keeps its first. The subject is copied
// in, so a later change of the field leaves the finding as it was.
void TFolderWalk::find(const std::string& where, const std::string& what, bool own)
{
    if (!own)
        _above = {what, where, subject};
    else if (_own.what.empty())
        _own = {what, where, subject};
}

std::string TFolderWalk::told() const
{
    const Finding& told = _above.what.empty() ? _own : _above;
    return told.where == told.subject ? told.subject + " " + told.what
                                      : told.subject + " lies in " + told.where + ", which " + told.what;
}

bool TFolderWalk::judge(Role role)
{
    struct stat info;
    if (folder.get() < 0 || ::fstat(folder.get(), &info) != 0) {
        find(at, "cannot be read", role == Role::Own);
        return false;
    }
    const std::string problem = problemOf(info, role);
    if (!problem.empty())
        find(at, problem, role == Role::Own);
    // True even after a finding: the folder is open and the walk can go on.
    return true;
}

bool TFolderWalk::start()
{
    folder.reset(::open("/", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    at = "/";
    return judge(Role::Above);
}

bool TFolderWalk::up()
{
    // openat still works on the old descriptor, as reset replaces it only afterwards. At the root
    // ".." is the root again, which matches parentOf("/").
    folder.reset(::openat(folder.get(), "..", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    at = parentOf(at);
    return judge(Role::Above);
}

TFolderWalk::Step TFolderWalk::down(const std::string& name, const std::string& where, bool create, Role role,
                                     struct stat& link)
{
    const bool own = role == Role::Own;
    create = create && !refused();
    // EEXIST is no failure: the open below tells whether a folder, a link or something else stands
    // there.
    if (create && ::mkdirat(folder.get(), name.c_str(), 0700) != 0 && errno != EEXIST) {
        find(where, "cannot be made", own);
        return Step::Stopped;
    }
    TDescriptor next(::openat(folder.get(), name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (next.get() < 0) {
        // Saved because fstatat may change errno. A link is recognised by its own status, not by
        // the error of the open.
        const int error = errno;
        if (::fstatat(folder.get(), name.c_str(), &link, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(link.st_mode))
            return Step::Link;
        if (error == ENOENT && !create)
            return Step::Missing;
        find(where, error == ENOENT ? "cannot be made" : error == ENOTDIR ? "is not a folder" : "cannot be read", own);
        return Step::Stopped;
    }
    folder = std::move(next);
    at = where;
    return judge(role) ? Step::Opened : Step::Stopped;
}

// The link of that name in the folder held: its target's names go first,
// from the root when it is absolute.
bool TFolderWalk::follow(const Name& name, std::deque<Name>& names, int& links)
{
    const std::string where = TOpenFolder::join(at, name.text);
    std::string target;
    const char* problem = ++links > kMostLinks                          ? "leads through too many links"
                          : !readLink(folder.get(), name.text, target) ? "cannot be read"
                                                                         : nullptr;
    if (problem) {
        find(where, problem, false);
        return false;
    }
    pushNames(names, target, where);
    // A relative target goes on from the folder held, which down left in place; an absolute one
    // starts again at the root.
    return target[0] != '/' || start();
}

bool TFolderWalk::toBase(const std::string& base, bool create)
{
    std::deque<Name> names;
    pushNames(names, base, std::string());
    if (!start())
        return false;
    for (int links = 0; !names.empty();) {
        const Name name = names.front();
        names.pop_front();
        if (name.text == ".")
            continue;
        if (name.text == "..") {
            if (!up())
                return false;
            continue;
        }
        // What is missing where a link leads is not made through it; only
        // the user's and root's links are followed.
        struct stat link;
        const std::string where = TOpenFolder::join(at, name.text);
        const Step step = down(name.text, where, create && name.link.empty(), Role::Above, link);
        // With nothing refused, a missing name despite create must have come from a link, so the
        // finding names that link.
        if (step == Step::Missing && create && !refused())
            find(name.link, "is a link to a folder that is missing", false);
        if (step == Step::Link && isForeignLink(link)) {
            find(where, "is a link of another user", false);
            return false;
        }
        if (step == Step::Link ? !follow(name, names, links) : step != Step::Opened)
            return false;
    }
    return true;
}
