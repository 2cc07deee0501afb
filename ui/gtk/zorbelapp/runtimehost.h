#pragma once
#include "shellruntime.h"

#include <memory>

class LoggingTaskbarSvr;

// The runtime as the desktop shell hosts it: the runtime root with the
// program's wiring, and the command interface "TaskbarSvr" (for now the one
// that logs what the runtime tells the shell).
class RuntimeHost : public ShellRuntime
{
public:
    RuntimeHost();
    ~RuntimeHost() override;

    bool firewallTest(int64_t timeout) override;
    bool start(bool initFlag) override;
    void storeOptions(const TZorbelOption& options) override;
    bool hasInitializedAccount() override;
    std::string accountEmail() override;
    std::string signIn(const std::string& email, const std::string& password) override;
    void goodbye() override;

private:
    // Made by start; lives until the process ends.
    std::unique_ptr<LoggingTaskbarSvr> _taskbar;
};
