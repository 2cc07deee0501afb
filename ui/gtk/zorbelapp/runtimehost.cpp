/*
 * Passes the shell's calls on to the one runtime root of the process and to its account and
 * session managers. The wiring, the command interface and the mail-client watcher are only held
 * here until start hands them over together, so they must be set before it. Later calls fetch the
 * root anew each time and keep no account state in this class.
 */
#include "runtimehost.h"

#include "app/truntimestart.h"
#include "app/truntimewiring.h"
#include "base/tfirewallactivator.h"
#include "command/tifcommand.h"
#include "core/tlocaluser.h"
#include "core/truntimeroot.h"
#include "xml/taccountxml.h"

RuntimeHost::RuntimeHost(std::shared_ptr<TRuntimeSeams> seams)
    : _seams(seams ? std::move(seams) : std::make_shared<TRuntimeWiring>())
{
}

// Defined here because the header only declares TIfCommand, and the unique_ptr needs the complete
// type to delete it.
RuntimeHost::~RuntimeHost() = default;

void RuntimeHost::setCommandInterface(std::unique_ptr<TIfCommand> taskbar)
{
    _taskbar = std::move(taskbar);
}

bool RuntimeHost::firewallTest(int64_t timeout)
{
    TFirewallActivator activator;
    return activator.run(timeout);
}

bool RuntimeHost::start(bool initFlag)
{
    // The command interface is passed by reference below, so there must be one; without it nothing
    // is started.
    if (!_taskbar)
        return false;
    return TRuntimeStart::run(_seams, _watcher, initFlag, *_taskbar);
}

std::string RuntimeHost::pageServerOrigin()
{
    return TRuntimeRoot::instance().getSeams().uiServerOrigin();
}

void RuntimeHost::storeOptions(const TZorbelOption& options)
{
    TRuntimeRoot::instance().getAccountMgr().setOptions(options);
}

bool RuntimeHost::hasInitializedAccount()
{
    TAccountMgr& accounts = TRuntimeRoot::instance().getAccountMgr();
    TAccountMgr::UserHandle user;
    // The order matters: user is dereferenced only after findUser has succeeded.
    return accounts.hasAccount() && accounts.findUser(accounts.getDefaultUserId(), user) &&
           user->isCalendarInitialized();
}

std::string RuntimeHost::accountEmail()
{
    TAccountMgr& accounts = TRuntimeRoot::instance().getAccountMgr();
    return accounts.hasAccount() ? accounts.getEmail(accounts.getDefaultUserId()) : std::string();
}

bool RuntimeHost::loginValues(std::string& password, std::string& email, std::string& secureProfileUrl)
{
    TAccountMgr& accounts = TRuntimeRoot::instance().getAccountMgr();
    const std::string userId = accounts.getDefaultUserId();
    TAccountMgr::UserHandle user;
    if (!accounts.hasAccount() || !accounts.findUser(userId, user))
        return false;
    TAccountXML account;
    accounts.getAccount(userId, account);
    password = account.pwd.get();
    email = accounts.getEmail(userId);
    secureProfileUrl = user->getSecureProfileUrl();
    // With an empty email the result is false although password and secureProfileUrl are already
    // filled, so callers must go by the result and not by the outputs.
    return !email.empty();
}

std::string RuntimeHost::signIn(const std::string& email, const std::string& password)
{
    std::string session;
    // Any status but 200 yields an empty session, whatever login left in the variable.
    if (TRuntimeRoot::instance().getSessionMgr().login(email, password, session) != 200)
        session.clear();
    return session;
}

void RuntimeHost::beginStop()
{
    TRuntimeRoot::instance().beginStop();
}

void RuntimeHost::goodbye()
{
    TRuntimeRoot::instance().shutdownAddinLink();
}

bool RuntimeHost::goodbyePending()
{
    return TRuntimeRoot::instance().addinGoodbyePending();
}

void RuntimeHost::stop()
{
    TRuntimeRoot& root = TRuntimeRoot::instance();
    root.stop();
    root.terminate();
}
