#pragma once
#include "shellruntime.h"

#include <memory>

class MailClientWatcher;
class TIfCommand;
class TRuntimeSeams;

// The runtime as the desktop shell hosts it: the runtime root with the
// program's wiring, and the desktop command interface "TaskbarSvr" it talks
// to, given before start.
class RuntimeHost : public ShellRuntime
{
public:
    // seams: what the runtime root is wired with; the program's own when null.
    explicit RuntimeHost(std::shared_ptr<TRuntimeSeams> seams = nullptr);
    ~RuntimeHost() override;

    bool firewallTest(int64_t timeout) override;
    bool start(bool initFlag) override;
    std::string pageServerOrigin() override;
    void storeOptions(const TZorbelOption& options) override;
    bool hasInitializedAccount() override;
    std::string accountEmail() override;
    bool loginValues(std::string& password, std::string& email, std::string& secureProfileUrl) override;
    std::string signIn(const std::string& email, const std::string& password) override;
    void beginStop() override;
    void goodbye() override;
    bool goodbyePending() override;
    void stop() override;
    // Initialised and started by start, after the runtime's initialisation
    // and before its start; lives until the process ends.
    void setCommandInterface(std::unique_ptr<TIfCommand> taskbar);
    // Handed to the runtime by start, before its initialisation.
    void setMailClientWatcher(std::shared_ptr<MailClientWatcher> watcher) { _watcher = std::move(watcher); }

private:
    std::shared_ptr<TRuntimeSeams> _seams;
    std::unique_ptr<TIfCommand> _taskbar;
    std::shared_ptr<MailClientWatcher> _watcher;
};
