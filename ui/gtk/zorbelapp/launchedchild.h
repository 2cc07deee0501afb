#pragma once
#include "log/tloggerptr.h"

#include <atomic>
#include <string>
#include <sys/types.h>
#include <thread>

// A program this process started, collected by a thread of its own the
// moment it ends, so that an ended mail client leaves no zombie while the
// program runs on. Only this one child is waited for: the exit status of
// every other child stays with whoever started it. Going away stops the
// watch and leaves a child that still runs alone (letting go kills nothing).
class LaunchedChild
{
public:
    // Takes over the collection of pid, a child of this process that has not
    // been collected; name is what the log calls it.
    LaunchedChild(pid_t pid, std::string name, TLoggerPtr logger);
    ~LaunchedChild();
    LaunchedChild(const LaunchedChild&) = delete;
    LaunchedChild& operator=(const LaunchedChild&) = delete;

    // False once the child has ended and been collected. Where the kernel
    // gives no process handle, the child is collected here, when asked.
    bool running();

private:
    void watch();
    void collect(int options);

    const pid_t _pid;
    const std::string _name;
    TLoggerPtr _logger;
    int _handle = -1;                  // owned: the child's process descriptor, -1 without one
    int _wake = -1;                    // owned: an eventfd that ends the watch
    std::atomic<bool> _ended{false};   // set once, by whoever collected the child
    std::thread _watch;                // joined by the destructor
};
