/*
 * Holds a folder by its descriptor, closed with the object, and keeps one such folder for reuse in
 * Kept, whose mutex covers both the test of the held folder and its replacement.
 */
#include "platform/topenfolder.h"

#include "platform/tprivatefolder.h"

#include <sys/stat.h>
#include <unistd.h>

TOpenFolder::TOpenFolder(std::string path, int descriptor) : _path(std::move(path)), _descriptor(descriptor) {}

TOpenFolder::~TOpenFolder()
{
    if (_descriptor >= 0)
        ::close(_descriptor);
}

std::string TOpenFolder::join(const std::string& base, const std::string& below)
{
    // A base of "/" is dropped, so "/" and "a" give "/a" and not "//a".
    return (base == "/" ? std::string() : base) + "/" + below;
}

bool TOpenFolder::removed() const
{
    struct stat info;
    // A removed folder has link count 0 while a descriptor holds it; a failing fstat counts as
    // removed too.
    return ::fstat(_descriptor, &info) != 0 || info.st_nlink == 0;
}

bool TOpenFolder::makeOwnerOnly() const
{
    struct stat info;
    if (::fstat(_descriptor, &info) != 0)
        return false;
    // For example 0750 becomes 0700; a mode without group and other bits is left alone.
    return (info.st_mode & 077) == 0 || ::fchmod(_descriptor, info.st_mode & 07700) == 0;
}

TOpenFolder::Kept::~Kept()
{
    std::lock_guard<std::mutex> guard(_mutex);
    _folder.reset();
}

std::shared_ptr<TOpenFolder> TOpenFolder::Kept::get(const std::string& base, const std::string& below, bool create,
                                                   std::string& problem)
{
    problem.clear();
    const std::string path = join(base, below);
    std::lock_guard<std::mutex> guard(_mutex);
    // A folder removed by the user is gone for good: its place is opened
    // anew, with the checks of a first use. One moved away is kept.
    if (_folder && _folder->path() == path && !_folder->removed())
        return _folder;
    std::shared_ptr<TOpenFolder> opened = TPrivateFolder::open(base, below, create, problem);
    // A failed open leaves the folder held before in place.
    if (opened)
        _folder = opened;
    return opened;
}
