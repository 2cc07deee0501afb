#include "shellstandin.h"

class ShellStandIn::UpdateVerb : public Verb
{
public:
    explicit UpdateVerb(ShellStandIn& shell) : Verb("POST", true), _shell(shell) {}
    int execute(Noun*, TRequest& request, TResponse&) override
    {
        std::lock_guard<std::mutex> guard(_shell._mutex);
        _shell._updates.push_back(std::stoi(request.getValue("/TMsg/TReq/UIUpdateCmd/updateType")));
        return 200;
    }

private:
    ShellStandIn& _shell;
};

class ShellStandIn::OptionsVerb : public Verb
{
public:
    explicit OptionsVerb(ShellStandIn& shell) : Verb("POST", true), _shell(shell) {}
    int execute(Noun*, TRequest& request, TResponse&) override
    {
        std::lock_guard<std::mutex> guard(_shell._mutex);
        _shell._options.push_back(request.getValue("/TMsg/TReq/Options/General/RunAtStartup"));
        return 200;
    }

private:
    ShellStandIn& _shell;
};

class ShellStandIn::IgnoreVerb : public Verb
{
public:
    IgnoreVerb() : Verb("POST", false) {}
    int execute(Noun*, TRequest&, TResponse&) override { return 200; }
};

ShellStandIn::ShellStandIn() : TIfCommand("TaskbarSvr", &shellRx, &shellTx, 0)
{
    createServer();
}

ShellStandIn::~ShellStandIn()
{
    // Stops serving before the lists and the mutex are destroyed, since the verbs write through a
    // reference to this object.
    Stop();
}

std::vector<int> ShellStandIn::updates()
{
    std::lock_guard<std::mutex> guard(_mutex);
    return _updates;
}

std::vector<std::string> ShellStandIn::options()
{
    std::lock_guard<std::mutex> guard(_mutex);
    return _options;
}

void ShellStandIn::registerCommands()
{
    addVerb("UIUpdate", new UpdateVerb(*this));
    addVerb("SetZorbelOptions", new OptionsVerb(*this));
    addVerb("StateChangeNotif", new IgnoreVerb());
}
