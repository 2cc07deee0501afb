#pragma once
#include <sys/types.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

// A child program driven by lines: what the test writes goes to its
// standard input, and the lines of its standard output and standard error
// are kept, in order, for the test to wait for. The child ends with the
// test program (parent-death signal) and is killed when the object goes,
// after a bounded wait once its input is closed.
class TLineProcess
{
public:
    // environment: "NAME=value" entries added to the test program's own.
    TLineProcess(const std::string& program, const std::vector<std::string>& arguments,
                 const std::vector<std::string>& environment = {});
    ~TLineProcess();
    TLineProcess(const TLineProcess&) = delete;
    TLineProcess& operator=(const TLineProcess&) = delete;

    bool running() const { return _pid > 0; }
    bool send(const std::string& line);
    // The first output line beginning with prefix that no earlier call
    // returned, waiting for it within the limit; empty when none came.
    std::string waitFor(const std::string& prefix, std::chrono::milliseconds limit = std::chrono::seconds(20));
    // Output lines beginning with prefix so far, taken or not.
    int count(const std::string& prefix);
    // Error lines (the library's log) containing text so far.
    int errorCount(const std::string& text);
    // Those lines themselves.
    std::vector<std::string> errorLines(const std::string& text);
    // Closes the input and waits (bounded) for the exit; its status, or -1.
    int finish(std::chrono::milliseconds limit = std::chrono::seconds(20));

private:
    struct Stream
    {
        std::vector<std::string> lines;
        std::vector<bool> taken;
    };
    void _read(int fd, Stream& stream);

    pid_t _pid = -1;
    int _input = -1;
    std::mutex _mutex;
    std::condition_variable _changed;
    Stream _output;  // guarded by _mutex
    Stream _errors;  // guarded by _mutex
    std::thread _outputReader;
    std::thread _errorReader;
};
