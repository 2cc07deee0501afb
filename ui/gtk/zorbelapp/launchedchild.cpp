#include "launchedchild.h"

#include <cerrno>
#include <cstdint>

#include <poll.h>
#include <sys/eventfd.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

LaunchedChild::LaunchedChild(pid_t pid, std::string name, TLoggerPtr logger)
    : _pid(pid), _name(std::move(name)), _logger(std::move(logger))
{
    // A process descriptor becomes readable once the child has ended (also
    // when it already has); waiting on it and a wake-up together lets the
    // destructor end the watch while the child still runs. Called by its
    // number: glibc 2.36 declares pidfd_open without C linkage.
    _handle = static_cast<int>(::syscall(SYS_pidfd_open, _pid, 0));
    if (_handle >= 0)
        _wake = ::eventfd(0, EFD_CLOEXEC);
    if (_handle < 0 || _wake < 0) {
        LOG4CXX_WARN(_logger, _name << " is collected only when next asked for (no process descriptor, errno "
                                    << errno << ")");
        if (_handle >= 0)
            ::close(_handle);
        _handle = -1;
        return;
    }
    _watch = std::thread([this] { watch(); });
}

LaunchedChild::~LaunchedChild()
{
    if (_watch.joinable()) {
        const uint64_t one = 1;
        while (::write(_wake, &one, sizeof one) < 0 && errno == EINTR) {
        }
        _watch.join();
    }
    for (int fd : {_handle, _wake})
        if (fd >= 0)
            ::close(fd);
}

bool LaunchedChild::running()
{
    if (!_ended && _handle < 0)
        collect(WNOHANG);
    return !_ended;
}

void LaunchedChild::watch()
{
    pollfd watched[2] = {{_handle, POLLIN, 0}, {_wake, POLLIN, 0}};
    for (;;) {
        if (::poll(watched, 2, -1) < 0) {
            if (errno == EINTR)
                continue;
            LOG4CXX_WARN(_logger, "watching " << _name << " failed (errno " << errno << ")");
            return;
        }
        if (watched[1].revents != 0)
            return;
        if (watched[0].revents != 0)
            break;
    }
    // Ended: collecting it does not wait.
    collect(0);
}

void LaunchedChild::collect(int options)
{
    int status = 0;
    pid_t got;
    while ((got = ::waitpid(_pid, &status, options)) < 0 && errno == EINTR) {
    }
    if (got == 0)
        return;
    _ended = true;
    if (got < 0)
        LOG4CXX_WARN(_logger, _name << " was collected elsewhere (errno " << errno << ")");
    else if (WIFEXITED(status))
        LOG4CXX_INFO(_logger, _name << " ended with exit code " << WEXITSTATUS(status));
    else if (WIFSIGNALED(status))
        LOG4CXX_INFO(_logger, _name << " was ended by signal " << WTERMSIG(status));
}
