#include "app/loggingtaskbarsvr.h"

#include "core/ttaskbarclient.h"
#include "log/tlogtext.h"

namespace {
class LoggingVerb : public TIfCommand::Verb
{
public:
    explicit LoggingVerb(const std::string& name) : Verb("POST", true), _name(name) {}
    int execute(TIfCommand::Noun*, TRequest& request, TResponse&) override
    {
        LOG4CXX_INFO(getLogger("Zorbel.App"), "shell: " << _name << " " << TLogText::loggable(request.toString()));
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

LoggingTaskbarSvr::LoggingTaskbarSvr() : TIfCommand("TaskbarSvr", &receiver, &sender, 0)
{
    createServer();
}

LoggingTaskbarSvr::~LoggingTaskbarSvr()
{
    Stop();
    if (getServer())
        getServer()->stop();
}

void LoggingTaskbarSvr::registerCommands()
{
    for (const char* verb : {"StateChangeNotif", "UIUpdate", "ShowUI", "SetZorbelOptions"})
        addVerb(verb, new LoggingVerb(verb));
}
