#include "uisvr/tsvrruntimeui_signin.h"

#include "command/tcommandstatus.h"
#include "core/tlogger.h"
#include "core/truntimeroot.h"
#include "xml/tloginxml.h"
#include "xml/tzorbeltokenfield.h"

void TSvrRuntimeUI::addSigninVerbs(Catalog& catalog)
{
    catalog.addVerb("LoginPost", [](const Route&) { return std::make_unique<LoginPost>(); });
    catalog.addVerb("LogoffPost", [](const Route&) { return std::make_unique<LogoffPost>(); });
    catalog.addVerb("GetSessionGet", [](const Route&) { return std::make_unique<GetSessionGet>(); });
    catalog.addVerb("UploadLogsPost", [](const Route&) { return std::make_unique<UploadLogsPost>(); });
    catalog.addVerb("ExitPost", [](const Route&) { return std::make_unique<ExitPost>(); });
}

int TSvrRuntimeUI::LoginPost::execute(Noun*, TRequest& request, TResponse& response)
{
    TLoginXML login;
    request.getBody(&login, 0);
    std::string session;
    const int status = TRuntimeRoot::instance().getSessionMgr().login(login.email.get(), login.pwd.get(), session);
    if (status != StatusSuccess)
        return status;
    TZorbelTokenField token;
    token = session;
    response.setBody(token);
    return StatusSuccess;
}

int TSvrRuntimeUI::LogoffPost::execute(Noun*, TRequest&, TResponse&)
{
    TRuntimeRoot::instance().getSessionMgr().logoff();
    return StatusSuccess;
}

int TSvrRuntimeUI::GetSessionGet::execute(Noun*, TRequest&, TResponse& response)
{
    TZorbelTokenField token;
    token = TRuntimeRoot::instance().getSessionMgr().getNewestSessionId();
    response.setBody(token);
    return StatusSuccess;
}

int TSvrRuntimeUI::UploadLogsPost::execute(Noun*, TRequest&, TResponse&)
{
    TAccountMgr& accounts = TRuntimeRoot::instance().getAccountMgr();
    TAccountMgr::UserHandle user;
    // No stored account: nothing to name the upload after.
    if (!accounts.findUser(accounts.getDefaultUserId(), user))
        return StatusFail;
    TLogger::instance().uploadLogs(user->getEmail());
    return StatusSuccess;
}

int TSvrRuntimeUI::ExitPost::execute(Noun*, TRequest&, TResponse&)
{
    TRuntimeRoot::instance().shutdownAddinLink();
    TRuntimeRoot::instance().requestExit();
    return StatusSuccess;
}
