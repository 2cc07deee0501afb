/*
 * Starts a helper with fork and exec, reads its output through a pipe and reaps it. _pid is
 * positive only while there is a child left to wait for; exited() and the destructor both rely on
 * that.
 */
#include "tchildprocess.h"

#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {
[[noreturn]] void execute(const std::vector<std::string>& args)
{
    std::vector<char*> argv;
    for (const auto& arg : args)
        argv.push_back(const_cast<char*>(arg.c_str()));
    // execvp finds the end of the arguments by this null pointer.
    argv.push_back(nullptr);
    ::execvp(argv[0], argv.data());
    ::_exit(127);
}
}

TChildProcess::TChildProcess(const std::vector<std::string>& args)
{
    int out[2];
    if (args.empty() || ::pipe(out) != 0)
        return;
    const pid_t parent = ::getpid();
    _pid = ::fork();
    if (_pid == 0) {
        // A test program that dies (a sanitizer's abort) takes its helper
        // along, which would otherwise hold the test's output open.
        ::prctl(PR_SET_PDEATHSIG, SIGTERM);
        // The parent may have died before prctl took effect, and then no signal would come. A
        // changed parent id shows this; the id was read before the fork for that purpose.
        if (::getppid() != parent)
            ::_exit(1);
        ::dup2(out[1], 1);
        ::close(out[0]);
        ::close(out[1]);
        execute(args);
    }
    ::close(out[1]);
    if (_pid > 0)
        _output = ::fdopen(out[0], "r");
    else
        ::close(out[0]);
}

TChildProcess::~TChildProcess()
{
    if (_pid > 0) {
        ::kill(_pid, SIGTERM);
        int status = 0;
        ::waitpid(_pid, &status, 0);
    }
    if (_output)
        std::fclose(_output);
}

std::string TChildProcess::readLine()
{
    std::string line;
    if (!_output)
        return line;
    int c;
    while ((c = std::fgetc(_output)) != EOF && c != '\n')
        line += static_cast<char>(c);
    // An empty line and the end of output both give "". A last line without a line end is still
    // returned.
    return line;
}

bool TChildProcess::exited()
{
    if (_pid <= 0)
        return true;
    int status = 0;
    // With WNOHANG waitpid answers 0 while the child still runs.
    if (::waitpid(_pid, &status, WNOHANG) != _pid)
        return false;
    // The child is reaped and its id may be reused, so the destructor must not signal it.
    _pid = -1;
    return true;
}

bool TChildProcess::run(const std::vector<std::string>& args)
{
    if (args.empty())
        return false;
    const pid_t pid = ::fork();
    if (pid == 0)
        execute(args);
    int status = 0;
    // A program that can't be executed ends with 127, and one killed by a signal fails WIFEXITED;
    // both answer false.
    return pid > 0 && ::waitpid(pid, &status, 0) == pid && WIFEXITED(status)
        && WEXITSTATUS(status) == 0;
}
