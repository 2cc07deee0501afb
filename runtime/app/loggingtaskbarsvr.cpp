/*
 * Stands at the shell's end of the TTaskbarClient channels: registerCommands ties a verb to each
 * notification name, and the verb logs the request and answers 200. StateChangeVerb first stores
 * the account's login in one state, then runs the same logging.
 */
#include "app/loggingtaskbarsvr.h"

#include "app/tstoredlogin.h"
#include "core/truntimeroot.h"
#include "core/ttaskbarclient.h"
#include "core/ttaskfsm.h"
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

// As the desktop shell does, the login is stored when the account gets its profile.
class StateChangeVerb : public LoggingVerb
{
public:
    StateChangeVerb() : LoggingVerb("StateChangeNotif") {}
    int execute(TIfCommand::Noun* noun, TRequest& request, TResponse& response) override
    {
        TTaskbarClient::StateChangeXML body;
        request.getBody(&body);
        if (body.state.get() == TTaskFsm::GETTING_PROFILE_FROM_SERVER) {
            // Other states are only logged. The default user's id is asked for only once an
            // account is known to exist.
            TAccountMgr& accounts = TRuntimeRoot::instance().getAccountMgr();
            if (accounts.hasAccount())
                TStoredLogin::storeAccount(accounts.getDefaultUserId());
        }
        return LoggingVerb::execute(noun, request, response);
    }
};
}

TaskbarSvrChannels::TaskbarSvrChannels()
    : receiver(TTaskbarClient::kShellReads), sender(TTaskbarClient::kShellWrites)
{
}

// Base classes are built in the order the class lists them, so receiver and sender exist before
// TIfCommand is given their addresses.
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
    addVerb("StateChangeNotif", new StateChangeVerb());
    for (const char* verb : {"UIUpdate", "ShowUI", "SetZorbelOptions"})
        addVerb(verb, new LoggingVerb(verb));
}
