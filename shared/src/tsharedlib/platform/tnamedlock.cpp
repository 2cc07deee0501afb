#include "platform/tnamedlock.h"

#include "platform/tnamedpipe.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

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
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        _heldElsewhere = errno == EWOULDBLOCK;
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
    ::flock(_fd, LOCK_UN);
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
    const bool held = ::flock(fd, LOCK_SH | LOCK_NB) != 0 && errno == EWOULDBLOCK;
    ::close(fd);
    return held;
}
