/*
 * Carries bytes between processes of one user over a Unix stream socket in the user's runtime
 * folder. A server calls create and then waitForClient, a client calls open, and both then use
 * read and write on _peer. _listen, _folder and _name serve the server side until disconnect,
 * while close drops only the peer. interrupt ends a wait for a client through a flag and an
 * eventfd, and the flag holds until clearInterrupt.
 */
#include "platform/tnamedpipe.h"

#include "platform/topenfolder.h"
#include "platform/tuserfolders.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <poll.h>
#include <sys/socket.h>
#include <sys/eventfd.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace {
// Polls one descriptor for input, and the wake descriptor when there is one
// (its readiness ends the wait as a time-out would); > 0 ready, 0 time-out,
// < 0 failure. A negative time-out waits without a limit.
int waitReadable(int fd, int64_t timeout, int wake = -1)
{
    pollfd entries[2] = {{fd, POLLIN, 0}, {wake, POLLIN, 0}};
    // Rounds microseconds up to poll's milliseconds: 1500 becomes 2, and 1 becomes 1 and not 0,
    // which would not wait at all.
    const int ms = timeout < 0    ? -1
                   : timeout == 0 ? 0
                                  : static_cast<int>(std::min<int64_t>((timeout + 999) / 1000, INT_MAX));
    int result;
    do {
        result = ::poll(entries, wake < 0 ? 1 : 2, ms);
    } while (result < 0 && errno == EINTR);
    if (result > 0 && entries[0].revents == 0) {
        // Only the wake: a stale one is used up so that it cannot spin.
        uint64_t count = 0;
        (void)!::read(wake, &count, sizeof count);
        return 0;
    }
    return result;
}

// The address of the name in the open folder: reached through the process's
// own link to the open folder, so the socket is made or met there whatever
// stands at the folder's path now; by that path only where /proc is missing.
bool addressOf(const TOpenFolder& folder, const std::string& name, sockaddr_un& address)
{
    static const bool viaProc = ::access("/proc/self/fd", X_OK) == 0;
    const std::string path = viaProc ? "/proc/self/fd/" + std::to_string(folder.descriptor()) + "/" + name
                                     : folder.path() + "/" + name;
    if (path.size() >= sizeof(address.sun_path))
        return false;
    address.sun_family = AF_UNIX;
    // The last byte of sun_path is not written here: callers pass a zeroed address, which ends
    // even the longest path.
    std::strncpy(address.sun_path, path.c_str(), sizeof(address.sun_path) - 1);
    return true;
}
}

// Non-blocking, so that draining a counter of zero returns at once.
TNamedPipe::TNamedPipe() : _wake(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {}

TNamedPipe::~TNamedPipe()
{
    disconnect();
    if (_wake >= 0)
        ::close(_wake);
}

void TNamedPipe::interrupt()
{
    // The flag goes first: a waiter woken by the eventfd then finds it set, and waitForClient
    // returns -1 instead of the 0 of a time-out.
    _interrupted.store(true);
    if (_wake >= 0) {
        const uint64_t one = 1;
        (void)!::write(_wake, &one, sizeof one);
    }
}

void TNamedPipe::clearInterrupt()
{
    _interrupted.store(false);
    uint64_t count = 0;
    if (_wake >= 0)
        (void)!::read(_wake, &count, sizeof count);
}

std::string TNamedPipe::folder()
{
    return folder(true);
}

std::string TNamedPipe::folderPath()
{
    return TUserFolders::placeOf(TUserFolders::RuntimeFolder).path();
}

std::shared_ptr<TOpenFolder> TNamedPipe::openFolder(bool create)
{
    std::string problem;
    const std::shared_ptr<TOpenFolder> folder = TUserFolders::open(TUserFolders::RuntimeFolder, create, problem);
    // Only a call with create also makes the folder owner-only, and gives null when that fails.
    return folder && (!create || folder->makeOwnerOnly()) ? folder : nullptr;
}

std::string TNamedPipe::folder(bool create)
{
    const std::shared_ptr<TOpenFolder> open = openFolder(create);
    return open ? open->path() : std::string();
}

std::string TNamedPipe::pathOf(const std::string& name)
{
    if (name.empty() || name.find('/') != std::string::npos || name == "." || name == "..")
        return std::string();
    const std::string base = folder();
    if (base.empty())
        return std::string();
    const std::string path = base + "/" + name;
    if (path.size() >= sizeof(sockaddr_un::sun_path))
        return std::string();
    return path;
}

bool TNamedPipe::create(const std::string& name)
{
    disconnect();
    sockaddr_un address{};
    // pathOf only checks the name and the length here; the socket is bound through the folder kept
    // in _folder.
    _folder = pathOf(name).empty() ? nullptr : openFolder(true);
    if (!_folder || !addressOf(*_folder, name, address)) {
        _folder.reset();
        _error = EINVAL;
        return false;
    }
    _name = name;
    _listen = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (_listen < 0) {
        _error = errno;
        return false;
    }
    // A socket file left by an earlier server would make bind fail, so it is removed first. The
    // mode is set before listen: until then connections are refused, so none comes in under a
    // wider mode.
    const int folder = _folder->descriptor();
    ::unlinkat(folder, name.c_str(), 0);
    if (::bind(_listen, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0 ||
        ::fchmodat(folder, name.c_str(), 0600, 0) != 0 || ::listen(_listen, 16) != 0) {
        // Saved before disconnect, whose own calls may change errno.
        _error = errno;
        disconnect();
        return false;
    }
    return true;
}

int TNamedPipe::waitForClient(int64_t timeout)
{
    if (_listen < 0 || _interrupted.load())
        return -1;
    const int ready = waitReadable(_listen, timeout, _wake);
    // Looked at again because interrupt may have come during the wait.
    if (_interrupted.load())
        return -1;
    if (ready == 0)
        return 0;
    if (ready < 0) {
        _error = errno;
        return -1;
    }
    const int peer = ::accept4(_listen, nullptr, nullptr, SOCK_CLOEXEC);
    if (peer < 0) {
        _error = errno;
        return (errno == EAGAIN || errno == ECONNABORTED) ? 0 : -1;
    }
    ucred credentials{};
    socklen_t size = sizeof(credentials);
    if (::getsockopt(peer, SOL_SOCKET, SO_PEERCRED, &credentials, &size) != 0 ||
        credentials.uid != ::getuid()) {
        // Another user's process: not our peer.
        _error = EACCES;
        ::close(peer);
        // 0 lets the caller go on waiting, as it would after a time-out.
        return 0;
    }
    if (_peer >= 0)
        ::close(_peer);
    _peer = peer;
    return 1;
}

void TNamedPipe::disconnect()
{
    close();
    // Only a server has _listen, so a client's disconnect leaves the socket file alone. The
    // removal needs the folder's descriptor, so _folder is released after it.
    if (_listen >= 0) {
        ::close(_listen);
        _listen = -1;
        if (_folder)
            ::unlinkat(_folder->descriptor(), _name.c_str(), 0);
    }
    _folder.reset();
    _name.clear();
}

TNamedPipe::OpenResult TNamedPipe::open(const std::string& name)
{
    close();
    sockaddr_un address{};
    // Held until connect returns, since the address may name this folder's descriptor number.
    const std::shared_ptr<TOpenFolder> folder = pathOf(name).empty() ? nullptr : openFolder(true);
    if (!folder || !addressOf(*folder, name, address)) {
        _error = EINVAL;
        return Failed;
    }
    _peer = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (_peer < 0) {
        _error = errno;
        return Failed;
    }
    if (::connect(_peer, reinterpret_cast<sockaddr*>(&address), sizeof(address)) == 0)
        return Opened;
    _error = errno;
    close();
    // A path left by a server that has gone refuses like a missing one.
    if (_error == ENOENT || _error == ECONNREFUSED)
        return NotFound;
    if (_error == EAGAIN)
        return Busy;
    return Failed;
}

long TNamedPipe::read(char* buffer, std::size_t capacity, int64_t timeout)
{
    if (_peer < 0)
        return -1;
    // No wake descriptor is passed, so interrupt does not end a read. A time-out and the peer's
    // end of stream both return 0, but only the time-out sets ETIMEDOUT.
    const int ready = waitReadable(_peer, timeout);
    if (ready <= 0) {
        _error = ready == 0 ? ETIMEDOUT : errno;
        return ready == 0 ? 0 : -1;
    }
    ssize_t got;
    do {
        got = ::recv(_peer, buffer, capacity, 0);
    } while (got < 0 && errno == EINTR);
    if (got < 0)
        _error = errno;
    return static_cast<long>(got);
}

bool TNamedPipe::write(const char* data, std::size_t length)
{
    if (_peer < 0)
        return false;
    while (length > 0) {
        // send may take only a part: of 10 bytes with 6 sent, the loop goes on with the last 4.
        // MSG_NOSIGNAL makes a closed peer an EPIPE error instead of a signal. After a failure
        // some of the data may already have gone out.
        const ssize_t sent = ::send(_peer, data, length, MSG_NOSIGNAL);
        if (sent < 0) {
            if (errno == EINTR)
                continue;
            _error = errno;
            return false;
        }
        data += sent;
        length -= static_cast<std::size_t>(sent);
    }
    return true;
}

void TNamedPipe::close()
{
    if (_peer >= 0) {
        ::close(_peer);
        _peer = -1;
    }
}
