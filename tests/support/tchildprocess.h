#pragma once
#include <cstdio>
#include <string>
#include <sys/types.h>
#include <vector>

// A helper program run by a test (a stand-in server): its standard output
// comes through a pipe, its standard error goes to the test's. It is ended
// (SIGTERM, then waited for) with this object, and with the test program when
// that dies first.
class TChildProcess
{
public:
    explicit TChildProcess(const std::vector<std::string>& args);
    ~TChildProcess();
    TChildProcess(const TChildProcess&) = delete;
    TChildProcess& operator=(const TChildProcess&) = delete;

    bool started() const { return _pid > 0; }
    // The next line of its output without the line end; "" at the end of it.
    std::string readLine();
    // Whether it has ended (reaped here).
    bool exited();

    // Runs a program to its end; whether it exited with 0.
    static bool run(const std::vector<std::string>& args);

private:
    pid_t _pid = -1;
    FILE* _output = nullptr;
};
