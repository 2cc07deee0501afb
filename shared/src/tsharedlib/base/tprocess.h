#pragma once
#include "base/tmempool.h"
#include "log/tloggerptr.h"

#include <apr_thread_proc.h>

#include <string>
#include <vector>

// Starts another program directly (no shell: arguments are never parsed as
// a command line), waits for it or kills it. A program still running when
// the object goes is killed.
class TProcess
{
public:
    explicit TProcess(const std::string& command);
    ~TProcess();
    TProcess(const TProcess&) = delete;
    TProcess& operator=(const TProcess&) = delete;

    // The result is the new value of started.
    bool start(const std::vector<std::string>& arguments, const std::string& workingDirectory);
    bool run();
    // True only when the program ended normally with exit code 0.
    bool wait();
    void kill();
    bool isStarted() const { return _started; }

private:
    TMemPool _pool;
    const std::string _command;
    apr_proc_t* _process = nullptr;
    bool _started = false;
    TLoggerPtr _logger;
};
