#include "platform/tprivatefolder.h"

#include "platform/tfolderwalk.h"
#include "platform/topenfolder.h"

#include <cerrno>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <memory>
#include <vector>

namespace {
using Role = TFolderWalk::Role;
using Step = TFolderWalk::Step;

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

// Where the open folder is now, its links resolved; as it was opened (path)
// where the system cannot tell.
std::string whereNow(int folder, const std::string& path)
{
    std::vector<char> buffer(PATH_MAX);
    const std::string link = "/proc/self/fd/" + std::to_string(folder);
    const ssize_t length = ::readlink(link.c_str(), buffer.data(), buffer.size());
    if (length <= 0 || static_cast<std::size_t>(length) >= buffer.size() || buffer[0] != '/')
        return path;
    return std::string(buffer.data(), static_cast<std::size_t>(length));
}

// What is wrong with the folders above the open one where it is now, the
// nearest first, each reached from the one below it; path is the open
// folder's path for messages.
std::string problemAbove(int folder, const std::string& path)
{
    std::string where = TFolderWalk::parentOf(whereNow(folder, path));
    TDescriptor above(::openat(folder, "..", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    for (struct stat info, next;;) {
        if (above.get() < 0 || ::fstat(above.get(), &info) != 0)
            return path + " lies in " + where + ", which cannot be read";
        const std::string problem = TFolderWalk::problemOf(info, Role::Above);
        if (!problem.empty())
            return path + " lies in " + where + ", which " + problem;
        // The root is its own parent.
        TDescriptor up(::openat(above.get(), "..", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        if (up.get() >= 0 && ::fstat(up.get(), &next) == 0 && next.st_dev == info.st_dev && next.st_ino == info.st_ino)
            return std::string();
        above = std::move(up);
        where = TFolderWalk::parentOf(where);
    }
}

// What is wrong in the open folder or below it; path is its path for messages.
std::string problemIn(int folder, const std::string& path)
{
    // A descriptor of its own: reading the entries moves its position.
    DIR* const listing = ::fdopendir(::openat(folder, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!listing)
        return path + " cannot be read";
    std::unique_ptr<DIR, int (*)(DIR*)> closer(listing, ::closedir);
    while (const dirent* entry = ::readdir(listing)) {
        const std::string name = entry->d_name;
        if (name == "." || name == "..")
            continue;
        const std::string at = path + "/" + name;
        struct stat info;
        // What another process of the user's removed meanwhile (a pipe, a
        // replaced file) is no finding.
        if (::fstatat(folder, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0) {
            if (errno == ENOENT)
                continue;
            return at + " cannot be read";
        }
        // A link could lead the user's files anywhere, another user's file in
        // the tree could be a hard link to one of that user's.
        if (S_ISLNK(info.st_mode))
            return at + " is a link";
        if (!S_ISDIR(info.st_mode)) {
            if (info.st_uid == ::geteuid())
                continue;
            return at + " belongs to another user";
        }
        const TDescriptor inner(::openat(folder, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        if (inner.get() < 0 && errno == ENOENT)
            continue;
        const std::string problem = inner.get() < 0 || ::fstat(inner.get(), &info) != 0
                                        ? (errno == ELOOP ? "is a link" : "cannot be read")
                                        : TFolderWalk::problemOf(info, Role::Own);
        if (!problem.empty())
            return at + " " + problem;
        const std::string below = problemIn(inner.get(), at);
        if (!below.empty())
            return below;
    }
    return std::string();
}
}
std::shared_ptr<TOpenFolder> TPrivateFolder::open(const std::string& base, const std::string& below, bool create,
                                                  std::string& problem, Base rule)
{
    problem.clear();
    const std::string folder = TOpenFolder::join(base, below);
    const std::vector<std::string> names = namesOf(below);
    if (base.empty() || base[0] != '/' || names.empty()) {
        problem = folder + " is not a folder's name";
        return nullptr;
    }
    TFolderWalk walk;
    walk.subject = rule == Base::Own ? base : folder;
    bool ok = walk.toBase(base, create) && (rule == Base::Above || walk.judge(Role::Own));
    // Below base every step is opened by its name as written, never through a link.
    walk.subject = folder;
    std::string at = base;
    for (std::size_t i = 0; ok && i < names.size(); ++i) {
        at = TOpenFolder::join(at, names[i]);
        const bool last = i + 1 == names.size();
        struct stat link;
        const Step step = walk.down(names[i], at, create, last ? Role::Own : Role::Above, link);
        const bool foreign = step == Step::Link && TFolderWalk::isForeignLink(link);
        if (step == Step::Link)
            walk.find(at, foreign ? "is a link of another user" : "is a link", last && !foreign);
        ok = step == Step::Opened;
    }
    if (walk.refused())
        problem = walk.told();
    if (!ok || walk.refused())
        return nullptr;
    return std::make_shared<TOpenFolder>(folder, walk.folder.release());
}

std::shared_ptr<TOpenFolder> TPrivateFolder::open(const std::string& folder, bool create, std::string& problem)
{
    const std::string::size_type slash = folder.find_last_of('/');
    if (slash == std::string::npos) {
        problem = folder + " is not a folder's name";
        return nullptr;
    }
    return open(slash == 0 ? "/" : folder.substr(0, slash), folder.substr(slash + 1), create, problem);
}

std::string TPrivateFolder::problemWith(const TOpenFolder& folder)
{
    const std::string& path = folder.path();
    struct stat info;
    if (::fstat(folder.descriptor(), &info) != 0)
        return path + " cannot be read";
    const std::string above = problemAbove(folder.descriptor(), path);
    if (!above.empty())
        return above;
    const std::string own = TFolderWalk::problemOf(info, Role::Own);
    return own.empty() ? problemIn(folder.descriptor(), path) : path + " " + own;
}

bool TPrivateFolder::makePrivateFolder(const std::string& folder)
{
    std::string problem;
    const std::shared_ptr<TOpenFolder> made = open(folder, true, problem);
    // What others may still read or enter is taken away on the folder opened.
    return made && made->makeOwnerOnly();
}
