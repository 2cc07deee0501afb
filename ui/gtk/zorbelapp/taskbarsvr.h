#pragma once
#include "app/loggingtaskbarsvr.h"
#include "command/tifcommand.h"

#include <functional>

class MainFrame;
class ShellRegistry;

// The desktop shell's command interface "TaskbarSvr": what the runtime's
// taskbar client sends reaches the main frame on the main thread. The verbs
// run on the interface's server thread and never wait for the window:
// "StateChangeNotif", "UIUpdate" and "ShowUI" are posted to the frame and
// answered 200 at once; "SetZorbelOptions" writes the start option and the
// start-with-desktop entry there (500 when that fails). Other paths are 404.
class TaskbarSvr : private TaskbarSvrChannels, public TIfCommand
{
public:
    // Runs a call on the main thread; callable from any thread.
    using Post = std::function<void(std::function<void()>)>;

    // frame and registry outlive the interface; program: the path the
    // start-with-desktop entry starts.
    TaskbarSvr(MainFrame& frame, ShellRegistry& registry, Post post, std::string program);
    ~TaskbarSvr() override;

protected:
    void registerCommands() override;

private:
    MainFrame& _frame;
    ShellRegistry& _registry;
    Post _post;
    const std::string _program;
};
