/*
 * Runs each lifecycle step in the same order: a guard on the flags, a log line, the subclass hook,
 * then the flag. Because the flag changes after the hook returns, a hook still sees the state from
 * before its own step.
 */
#include "link/base/tmodule.h"

namespace wexmar {

TModule::TModule(const std::string& name) : _name(name), _logger(getLogger(name)) {}

bool TModule::Initialize()
{
    if (_initialized.load())
        return true;
    LOG4CXX_INFO(_logger, "attempting initializing");
    const bool ok = OnInitialize();
    _initialized.store(ok);
    if (ok)
        LOG4CXX_INFO(_logger, "ok");
    else
        LOG4CXX_ERROR(_logger, "FAILED");
    return ok;
}

void TModule::Start()
{
    // After a failed OnStart the flag stays false, so another Start gets past this guard and tries
    // again.
    if (!_initialized.load() || _started.load())
        return;
    LOG4CXX_INFO(_logger, "attempting starting");
    const bool ok = OnStart();
    _started.store(ok);
    if (ok)
        LOG4CXX_INFO(_logger, "ok");
    else
        LOG4CXX_ERROR(_logger, "FAILED");
}

void TModule::Stop()
{
    if (!_started.load())
        return;
    LOG4CXX_INFO(_logger, "attempting stopping");
    OnStop();
    _started.store(false);
    LOG4CXX_INFO(_logger, "ok");
}

void TModule::Terminate()
{
    if (!_initialized.load())
        return;
    LOG4CXX_INFO(_logger, "attempting terminating");
    OnTerminate();
    _initialized.store(false);
    LOG4CXX_INFO(_logger, "ok");
}

}
