/*
 * Runs a child program over three pipes and lets a test talk to it line by line. The constructor
 * forks and then starts two threads, which split the child's output and errors into lines under
 * one mutex. The waiting and counting calls read those lines under the same mutex, and a condition
 * variable wakes waitFor when more arrive. finish closes the input, after which send returns
 * false, and collects the exit status.
 */
#include "tlineprocess.h"

#include "twaituntil.h"

#include <csignal>
#include <cstdlib>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

TLineProcess::TLineProcess(const std::string& program, const std::vector<std::string>& arguments,
                           const std::vector<std::string>& environment)
{
    int input[2], output[2], errors[2];
    if (::pipe(input) != 0 || ::pipe(output) != 0 || ::pipe(errors) != 0)
        return;
    // The argument and environment arrays are built before the fork: in the child of a threaded
    // program, allocating could hang on a heap lock that another thread held.
    std::vector<std::string> words = {program};
    words.insert(words.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    for (std::string& word : words)
        argv.push_back(&word[0]);
    argv.push_back(nullptr);
    std::vector<std::string> entries;
    for (char** entry = environ; *entry; ++entry)
        entries.push_back(*entry);
    entries.insert(entries.end(), environment.begin(), environment.end());
    std::vector<char*> envp;
    for (std::string& entry : entries)
        envp.push_back(&entry[0]);
    envp.push_back(nullptr);
    const pid_t parent = ::getpid();
    _pid = ::fork();
    if (_pid == 0) {
        ::prctl(PR_SET_PDEATHSIG, SIGKILL);
        if (::getppid() != parent)
            ::_exit(1);
        ::dup2(input[0], 0);
        ::dup2(output[1], 1);
        ::dup2(errors[1], 2);
        // The child must drop its copy of input[1] too, or its standard input would never reach
        // its end when the parent closes it.
        for (int fd : {input[0], input[1], output[0], output[1], errors[0], errors[1]})
            ::close(fd);
        ::execve(argv[0], argv.data(), envp.data());
        ::_exit(127);
    }
    ::close(input[0]);
    ::close(output[1]);
    ::close(errors[1]);
    _input = input[1];
    // fd is copied into the thread, as the pipe arrays end with the constructor.
    _outputReader = std::thread([this, fd = output[0]] { _read(fd, _output); });
    _errorReader = std::thread([this, fd = errors[0]] { _read(fd, _errors); });
}

TLineProcess::~TLineProcess()
{
    if (_pid > 0 && finish() == -1) {
        ::kill(_pid, SIGKILL);
        ::waitpid(_pid, nullptr, 0);
    }
    if (_input >= 0)
        ::close(_input);
    if (_outputReader.joinable())
        _outputReader.join();
    if (_errorReader.joinable())
        _errorReader.join();
}

void TLineProcess::_read(int fd, Stream& stream)
{
    std::string pending;
    char buffer[4096];
    for (;;) {
        const ssize_t got = ::read(fd, buffer, sizeof buffer);
        if (got <= 0)
            break;
        pending.append(buffer, static_cast<size_t>(got));
        // Locked only after the read, so a silent child does not block callers.
        std::lock_guard<std::mutex> guard(_mutex);
        // A piece without a newline waits in pending: if "PORT 80" arrives first and "80", a
        // newline and "re" next, "PORT 8080" is stored and "re" is left.
        for (size_t end; (end = pending.find('\n')) != std::string::npos; pending.erase(0, end + 1)) {
            stream.lines.push_back(pending.substr(0, end));
            stream.taken.push_back(false);
        }
        _changed.notify_all();
    }
    ::close(fd);
}

bool TLineProcess::send(const std::string& line)
{
    const std::string text = line + "\n";
    return _input >= 0 && ::write(_input, text.data(), text.size()) == static_cast<ssize_t>(text.size());
}

std::string TLineProcess::waitFor(const std::string& prefix, std::chrono::milliseconds limit)
{
    std::unique_lock<std::mutex> lock(_mutex);
    std::string found;
    // The check also runs before the first sleep, so a line that is already there returns at once.
    // Lines passed over stay untaken for a later call with another prefix.
    _changed.wait_for(lock, limit, [&] {
        for (size_t i = 0; i < _output.lines.size(); ++i)
            if (!_output.taken[i] && _output.lines[i].compare(0, prefix.size(), prefix) == 0) {
                _output.taken[i] = true;
                found = _output.lines[i];
                return true;
            }
        return false;
    });
    return found;
}

int TLineProcess::count(const std::string& prefix)
{
    std::lock_guard<std::mutex> guard(_mutex);
    int n = 0;
    for (const std::string& line : _output.lines)
        n += line.compare(0, prefix.size(), prefix) == 0;
    return n;
}

int TLineProcess::errorCount(const std::string& text)
{
    std::lock_guard<std::mutex> guard(_mutex);
    int n = 0;
    for (const std::string& line : _errors.lines)
        n += line.find(text) != std::string::npos;
    return n;
}

std::vector<std::string> TLineProcess::errorLines(const std::string& text)
{
    std::lock_guard<std::mutex> guard(_mutex);
    std::vector<std::string> found;
    for (const std::string& line : _errors.lines)
        if (line.find(text) != std::string::npos)
            found.push_back(line);
    return found;
}

int TLineProcess::finish(std::chrono::milliseconds limit)
{
    if (_pid <= 0)
        return -1;
    if (_input >= 0) {
        ::close(_input);
        _input = -1;
    }
    int status = 0;
    bool ended = waitUntil([&] { return ::waitpid(_pid, &status, WNOHANG) == _pid; }, limit);
    if (!ended)
        return -1;
    // Cleared once reaped, as the system may give the number to another process. After a timeout
    // it stays, so finish can be called again.
    _pid = -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}
