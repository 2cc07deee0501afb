/*
 * Takes the runtime's notifications to the shell off the TTaskbarClient channels: a LoggingVerb
 * registered under each name writes the request to the log and returns 200.
 */
#include "app/taskbarsvr.h"

#include "core/ttaskbarclient.h"

namespace {
class LoggingVerb : public TIfCommand::Verb
{
public:
    explicit LoggingVerb(const std::string& name) : Verb("POST", true), _name(name) {}
    int execute(TIfCommand::Noun*, TRequest& request, TResponse&) override
    {
        LOG4CXX_INFO(getLogger("Zorbel.App"), "shell: " << _name << " " << request.toString());
        return 200;
    }

private:
    std::string _name;
};
}

TaskbarSvrChannels::TaskbarSvrChannels()
    : receiver(TTaskbarClient::kShellReads), sender(TTaskbarClient::kShellWrites)
{
}

TaskbarSvr::TaskbarSvr() : TIfCommand("TaskbarSvr", &receiver, &sender, 0)
{
    createServer();
}

TaskbarSvr::~TaskbarSvr()
{
    // The interface stops before its server, and both while the channels still exist: base classes
    // are destroyed only after this body.
    Stop();
    if (getServer())
        getServer()->stop();
}

void TaskbarSvr::registerCommands()
{
    for (const char* verb : {"StateChangeNotif", "UIUpdate", "ShowUI", "SetZorbelOptions"})
        addVerb(verb, new LoggingVerb(verb));
}
