/*
 * Gives tests a second user identity by making a system user and running code under it in forked
 * children. The constructor looks up the new user's ids, which start takes on in the child; wait
 * collects the exit code of the child that start returned. Without a made user _uid stays 0, which
 * is root's, so made() has to be checked before start.
 */
#include "totheruser.h"

#include "twaituntil.h"

#include <grp.h>
#include <pwd.h>
#include <signal.h>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <thread>

namespace {
// useradd and userdel fail while another of them holds the user files'
// locks (tests run in parallel): they are tried again a bounded number of times.
bool runUserTool(const std::string& command)
{
    for (int attempt = 0; attempt < 50; ++attempt) {
        const int status = std::system((command + " >/dev/null 2>&1").c_str());
        if (status != -1 && WIFEXITED(status) && WEXITSTATUS(status) == 0)
            return true;
        // 1: cannot update the password file, 10: cannot update the group file (both: locked).
        if (status == -1 || !WIFEXITED(status) || (WEXITSTATUS(status) != 1 && WEXITSTATUS(status) != 10))
            return false;
        // Fifty tries with this pause add up to about five seconds of waiting.
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return false;
}

std::atomic<int> g_counter{0};
}

TOtherUser::TOtherUser()
{
    if (::geteuid() != 0) {
        _reason = "another user can only be made as root";
        return;
    }
    if (::access("/usr/sbin/useradd", X_OK) != 0 && ::access("/sbin/useradd", X_OK) != 0) {
        _reason = "useradd is not installed";
        return;
    }
    // Process id and counter keep names apart between parallel test programs and within one:
    // process 4321 first makes zrbltest4321n0.
    _name = "zrbltest" + std::to_string(::getpid()) + "n" + std::to_string(g_counter++);
    if (!runUserTool("useradd --system --no-create-home --user-group --shell /usr/sbin/nologin " + _name)) {
        _reason = "useradd could not make the user " + _name;
        // An empty name tells the destructor that there is no user to remove; in the failures
        // below the name stays, so userdel still runs.
        _name.clear();
        return;
    }
    const passwd* entry = ::getpwnam(_name.c_str());
    if (!entry) {
        _reason = "the new user " + _name + " is not found";
        return;
    }
    _uid = entry->pw_uid;
    _gid = entry->pw_gid;
    _made = _uid != ::geteuid();
    if (!_made)
        _reason = "the new user has this process's uid";
}

TOtherUser::~TOtherUser()
{
    if (!_name.empty())
        runUserTool("userdel " + _name);
}

pid_t TOtherUser::start(const std::function<int()>& body) const
{
    const pid_t child = ::fork();
    if (child != 0)
        return child;
    // Groups and gid can be changed only while still root, so setuid comes after them. _exit skips
    // the exit handlers and stdio buffers copied from the parent.
    if (::setgroups(0, nullptr) != 0 || ::setgid(_gid) != 0 || ::setuid(_uid) != 0 || ::geteuid() != _uid)
        ::_exit(127);
    ::_exit(body());
}

int TOtherUser::wait(pid_t child, std::chrono::milliseconds limit)
{
    if (child <= 0)
        return -1;
    int status = 0;
    pid_t ended = 0;
    // waitpid gives 0 while the child runs; -1, as for a child already collected, also ends the
    // wait and makes the result -1.
    waitUntil([&] { return (ended = ::waitpid(child, &status, WNOHANG)) != 0; }, limit);
    if (ended == 0) {
        ::kill(child, SIGKILL);
        ::waitpid(child, &status, 0);
        return -1;
    }
    return ended == child && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

int TOtherUser::connectFrom(const char* address, uint16_t port, uint16_t serverPort)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    if (fd < 0)
        return -1;
    // Lets a chosen port be bound again while an earlier connection from it is in TIME_WAIT.
    const int on = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof(on));
    sockaddr_in local{};
    local.sin_family = AF_INET;
    local.sin_port = htons(port);
    ::inet_pton(AF_INET, address, &local.sin_addr);
    sockaddr_in server{};
    server.sin_family = AF_INET;
    server.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    server.sin_port = htons(serverPort);
    if (::bind(fd, reinterpret_cast<sockaddr*>(&local), sizeof(local)) != 0 ||
        ::connect(fd, reinterpret_cast<sockaddr*>(&server), sizeof(server)) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}
