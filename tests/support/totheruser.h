#pragma once
#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>

// A throwaway local user for tests that need a process of another user: made
// with useradd when the object is built (only as root) and removed with
// userdel when it goes. When no user can be made, made() is false and
// reason() says why; the test skips with that reason.
class TOtherUser
{
public:
    TOtherUser();
    ~TOtherUser();
    TOtherUser(const TOtherUser&) = delete;
    TOtherUser& operator=(const TOtherUser&) = delete;

    bool made() const { return _made; }
    const std::string& reason() const { return _reason; }
    const std::string& name() const { return _name; }
    uid_t uid() const { return _uid; }

    // Starts body in a child process that runs as this user (its ids only,
    // no supplementary groups); the child exits with what body returns
    // (127 when the ids cannot be taken). The child is a fork of a program
    // with threads: body does system calls, not logging or locking.
    pid_t start(const std::function<int()>& body) const;
    // The child's exit code, or -1 when it has not ended within the limit
    // (it is then killed).
    static int wait(pid_t child, std::chrono::milliseconds limit = std::chrono::seconds(20));
    // A socket bound to address:port (port 0: any) and connected to
    // 127.0.0.1:serverPort, or -1. Only system calls: it runs in the children.
    static int connectFrom(const char* address, uint16_t port, uint16_t serverPort);

private:
    bool _made = false;
    std::string _reason;
    std::string _name;
    uid_t _uid = 0;
    gid_t _gid = 0;
};
