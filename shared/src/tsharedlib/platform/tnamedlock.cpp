#include "platform/tnamedlock.h"

#include "platform/tnamedpipe.h"

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

namespace {
// Locks of the open file, as flock's are: two opens in one process exclude
// each other, and a child keeps what it inherits. Unlike flock's, they can be
// looked at without taking them, so a look never makes a holder fail.
struct flock wholeFile(short type)
{
    struct flock range{};
    range.l_type = type;
    range.l_whence = SEEK_SET;
    return range;
}
}

TNamedLock::TNamedLock(const std::string& name) : _name(name)
{
}

TNamedLock::~TNamedLock()
{
    release();
}

std::string TNamedLock::pathOf(const std::string& name, bool create)
{
    if (name.empty() || name.find('/') != std::string::npos || name[0] == '.')
        return std::string();
    const std::string folder = TNamedPipe::folder(create);
    return folder.empty() ? std::string() : folder + "/" + name + ".lock";
}

bool TNamedLock::tryAcquire()
{
    if (_fd >= 0)
        return true;
    _heldElsewhere = false;
    const std::string path = pathOf(_name, true);
    if (path.empty())
        return false;
    const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0)
        return false;
    struct flock range = wholeFile(F_WRLCK);
    if (::fcntl(fd, F_OFD_SETLK, &range) != 0) {
        _heldElsewhere = errno == EAGAIN || errno == EACCES;
        ::close(fd);
        return false;
    }
    _fd = fd;
    return true;
}

void TNamedLock::release()
{
    if (_fd < 0)
        return;
    // The file stays: removing it would let a second holder lock a new file
    // while a third still waits on the old one.
    struct flock range = wholeFile(F_UNLCK);
    ::fcntl(_fd, F_OFD_SETLK, &range);
    ::close(_fd);
    _fd = -1;
}

bool TNamedLock::isHeld(const std::string& name)
{
    const std::string path = pathOf(name, false);
    if (path.empty())
        return false;
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0)
        return false;
    struct flock range = wholeFile(F_WRLCK);
    const bool held = ::fcntl(fd, F_OFD_GETLK, &range) == 0 && range.l_type != F_UNLCK;
    ::close(fd);
    return held;
}
