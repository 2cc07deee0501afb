/*
 * Serves the add-in interface by logging the calls and counting references. The object starts with
 * one reference and deletes itself at the last Release; its lifetime also holds a module lock.
 * OnConnection stores the application and subscribes to the log-on event, and OnDisconnection
 * undoes both.
 */
#include "module/loggingaddin.h"

#include "module/wexmarids.h"
#include "module/wexmarmodule.h"

namespace wexmar {

LoggingAddin::LoggingAddin() : _logger(getLogger("addin"))
{
    WexmarModule::Lock();
    LOG4CXX_INFO(_logger, "Addin created");
}

LoggingAddin::~LoggingAddin()
{
    LOG4CXX_INFO(_logger, "Addin destroyed");
    WexmarModule::Unlock();
}

HResult LoggingAddin::QueryInterface(const Guid& iid, void** out)
{
    if (!out)
        return E_POINTER_RESULT;
    if (iid != IID_Unknown && iid != IID_Extensibility && iid != ids::IID_IAddin) {
        *out = nullptr;
        return E_NOINTERFACE_RESULT;
    }
    AddRef();
    *out = static_cast<Extensibility*>(this);
    return S_OK_RESULT;
}

uint32_t LoggingAddin::AddRef()
{
    return ++_references;
}

uint32_t LoggingAddin::Release()
{
    // Kept in a local because the member is gone after the delete.
    const uint32_t left = --_references;
    if (left == 0)
        delete this;
    return left;
}

HResult LoggingAddin::OnConnection(Application* application, int connectMode)
{
    LOG4CXX_INFO(_logger, "OnConnection mode " << connectMode);
    if (!application)
        return E_POINTER_RESULT;
    _application = application;
    // The callback captures this, so the subscription must end before the object does; the cookie
    // is what ends it.
    _logonCookie = application->AdviseLogonComplete([this] { LOG4CXX_INFO(_logger, "OnMAPILogonComplete"); });
    // Cookie 0 stands for no subscription. The connection still succeeds, and OnDisconnection then
    // skips Unadvise.
    if (_logonCookie == 0)
        LOG4CXX_ERROR(_logger, "Failed to advise the log-on event");
    return S_OK_RESULT;
}

HResult LoggingAddin::OnDisconnection(int disconnectMode)
{
    LOG4CXX_INFO(_logger, "OnDisconnection mode " << disconnectMode);
    if (_application && _logonCookie != 0)
        _application->Unadvise(_logonCookie);
    // Clearing both makes a repeated disconnection harmless and a new connection possible.
    _logonCookie = 0;
    _application = nullptr;
    return S_OK_RESULT;
}

HResult LoggingAddin::OnAddInsUpdate()
{
    LOG4CXX_INFO(_logger, "OnAddInsUpdate");
    return S_OK_RESULT;
}

HResult LoggingAddin::OnStartupComplete()
{
    LOG4CXX_INFO(_logger, "OnStartupComplete");
    return S_OK_RESULT;
}

HResult LoggingAddin::OnBeginShutdown()
{
    LOG4CXX_INFO(_logger, "OnBeginShutdown");
    return S_OK_RESULT;
}

}
