#include "platform/tnamedlock.h"

#include "platform/tnamedpipe.h"
#include "platform/topenfolder.h"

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

bool isLockName(const std::string& name)
{
    return !name.empty() && name.find('/') == std::string::npos && name[0] != '.';
}

// The lock file in the folder of the pipes as it was opened, never through
// a link; made (with the folder) when create is set. -1 when there is none.
int openLock(const std::string& name, bool create)
{
    const std::shared_ptr<TOpenFolder> folder = isLockName(name) ? TNamedPipe::openFolder(create) : nullptr;
    if (!folder)
        return -1;
    return ::openat(folder->descriptor(), (name + ".lock").c_str(),
                    (create ? O_RDWR | O_CREAT : O_RDONLY) | O_CLOEXEC | O_NOFOLLOW, 0600);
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
    if (!isLockName(name))
        return std::string();
    const std::string folder = TNamedPipe::folder(create);
    return folder.empty() ? std::string() : folder + "/" + name + ".lock";
}

bool TNamedLock::tryAcquire()
{
    if (_fd >= 0)
        return true;
    _heldElsewhere = false;
    const int fd = openLock(_name, true);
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
    const int fd = openLock(name, false);
    if (fd < 0)
        return false;
    struct flock range = wholeFile(F_WRLCK);
    const bool held = ::fcntl(fd, F_OFD_GETLK, &range) == 0 && range.l_type != F_UNLCK;
    ::close(fd);
    return held;
}
