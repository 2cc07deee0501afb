/*
 * Guards the lifecycle steps with two flags and logs each attempt and its outcome. Start needs a
 * successful Initialize, and Stop a successful Start; a call out of order returns without logging.
 */
#include "base/tmodule.h"

TModule::TModule(const std::string& name) : _logger(getLogger("Zorbel.RT.INIT")), _name(name) {}

void TModule::logAttempt(const char* step) const
{
    LOG4CXX_INFO(_logger, "[" << _name << "]... Attempting " << step);
}

void TModule::logResult(bool ok) const
{
    if (ok)
        LOG4CXX_INFO(_logger, "[" << _name << "]... OK");
    else
        LOG4CXX_FATAL(_logger, "[" << _name << "]... ERROR");
}

bool TModule::Initialize()
{
    if (_initialized)
        return true;
    logAttempt("Initializing");
    // A failure leaves the flag false, so a later call tries again.
    _initialized = OnInitialize();
    logResult(_initialized);
    return _initialized;
}

void TModule::Start()
{
    if (_started || !_initialized)
        return;
    logAttempt("Starting");
    // The caller gets no result: a failed start shows in the log and in IsStarted.
    _started = OnStart();
    logResult(_started);
}

void TModule::Stop()
{
    if (!_started)
        return;
    logAttempt("Stopping");
    OnStop();
    logResult(true);
    _started = false;
}

void TModule::Terminate()
{
    if (!_initialized)
        return;
    logAttempt("Terminating");
    OnTerminate();
    logResult(true);
}
