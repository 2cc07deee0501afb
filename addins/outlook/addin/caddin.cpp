/*
 * Carries the add-in object through its life in the mail client: connection, start-up, log-on,
 * shutdown and reference count. OnConnection must come first, since it keeps the application and
 * session and makes the work queue; OnStartupComplete starts that queue, and OnMAPILogonComplete
 * hands it to the runtime link. Log-on can be reported by the application's sinks or by the
 * start-up itself, and _logonHandled lets one report do the work. OnDisconnection stops the link
 * first, then detaches the sinks, drops the borrowed pointers and stops the queue.
 */
#include "addin/caddin.h"

#include "client/tcliruntimeaddin.h"
#include "host/productfolder.h"
#include "log/tlogconfig.h"
#include "module/wexmarids.h"
#include "platform/tuserfolders.h"

#include <fstream>

namespace wexmar {

// Members are built in declaration order, so _runtimeLink receives *this before _logger and
// _client exist. A call back into the add-in from that constructor would read members that are not
// set yet.
CAddin::CAddin(TCliRuntimeAddin* client) : _runtimeLink(*this), _client(client)
{
    // Without its file the mail client's own logging stays: objects this
    // library made for log4cxx would outlive the library's unloading.
    const std::string folder = ProductFolder::path(true);
    const std::string properties = folder.empty() ? std::string() : folder + "/addin.logging.properties";
    if (!properties.empty() && std::ifstream(properties).good())
        TLogConfig::configure(properties);
    _logger = getLogger("addin");
    LOG4CXX_INFO(_logger, "zorbel add-in constructed");
}

CAddin::~CAddin()
{
    LOG4CXX_INFO(_logger, "zorbel add-in destructed");
}

HResult CAddin::QueryInterface(const Guid& iid, void** out)
{
    if (!out)
        return E_POINTER_RESULT;
    if (iid != IID_Unknown && iid != IID_Extensibility && iid != ids::IID_IAddin) {
        *out = nullptr;
        return E_NOINTERFACE_RESULT;
    }
    // The reference is counted before the pointer is handed out, so the caller owes one Release.
    // The accepted ids all yield the same Extensibility pointer.
    AddRef();
    *out = static_cast<Extensibility*>(this);
    return S_OK_RESULT;
}

uint32_t CAddin::AddRef()
{
    return ++_references;
}

uint32_t CAddin::Release()
{
    // Kept in a local because no member may be read after delete this. The count starts at 1 for
    // the creator: one AddRef makes it 2, and the second Release brings it to 0 and deletes the
    // object.
    const uint32_t left = --_references;
    if (left == 0)
        delete this;
    return left;
}

TCliRuntimeAddin& CAddin::client()
{
    return _client ? *_client : TCliRuntimeAddin::getInstance();
}

HResult CAddin::OnConnection(Application* application, int connectMode)
{
    LOG4CXX_INFO(_logger, "onconnection start");
    if (!application)
        return E_INVALIDARG_RESULT;
    _application = application;
    // Needed before OnStartupComplete, which a late load calls below and which fails without a
    // queue.
    _workQueue = std::make_unique<WindowExecutionContext>(application->Loop());
    LOG4CXX_INFO(_logger, "Attaching application event sink.");
    // Both slots get the same handler, and a cookie of 0 means not attached. One attached slot is
    // enough; the error is logged when both stay 0. The handler captures this, so OnDisconnection
    // has to unadvise it.
    for (int& cookie : _sinkCookies)
        cookie = application->AdviseLogonComplete([this] { OnMAPILogonComplete(); });
    if (_sinkCookies[0] == 0 && _sinkCookies[1] == 0)
        LOG4CXX_ERROR(_logger, "Failed to attach application event sink.");
    // Until this is set, the profile check turns a log-on report away without marking it handled,
    // so the start-up can still pick the log-on up.
    _nameSpace = &application->GetSession();
    HResult result = S_OK_RESULT;
    // The mail client calls OnStartupComplete itself when it loads the add-in at its own start-up.
    // For a later load it is run here, and a failure undoes the whole connection.
    if (connectMode != Startup) {
        result = OnStartupComplete();
        if (result < 0) {
            LOG4CXX_ERROR(_logger, "Failed to initiate start-up of the add-in.");
            OnDisconnection(UserClosed);
            return result;
        }
    }
    LOG4CXX_INFO(_logger, "OnConnection Done");
    return result;
}

HResult CAddin::OnStartupComplete()
{
    LOG4CXX_INFO(_logger, "OnStartupComplete start");
    if (_startupDone) {
        LOG4CXX_ERROR(_logger, "OnStartupComplete was called more than once");
        return E_FAIL_RESULT;
    }
    // Set before the queue is started, so a failed start is not tried again: the next call ends in
    // E_FAIL_RESULT.
    _startupDone = true;
    const HResult started = _workQueue ? _workQueue->Start() : E_FAIL_RESULT;
    if (started < 0) {
        LOG4CXX_ERROR(_logger, "Failed to start execution context for the Outlook thread");
        return started;
    }
    if (_nameSpace) {
        // Joins the mail client's own session; the result tells nothing more.
        _nameSpace->Logon();
        // The log-on may have completed before the add-in was loaded.
        if (!_nameSpace->Offline() && !_logonHandled)
            OnMAPILogonComplete();
    }
    LOG4CXX_INFO(_logger, "OnStartupComplete Using Redemption");
    LOG4CXX_INFO(_logger, "OnStartupComplete complete");
    return S_OK_RESULT;
}

void CAddin::OnMAPILogonComplete()
{
    LOG4CXX_INFO(_logger, "MAPI logon complete.");
    // Both application sinks and the start-up may report it.
    if (_logonHandled)
        return;
    // As the program does: no settings store, pipe or file where another
    // user could swap or reach into its folder.
    TUserFolders::Refusal refusal;
    if (TUserFolders::refused(refusal)) {
        _logonHandled = true;
        LOG4CXX_ERROR(_logger, "The add-in cannot use its " << TUserFolders::nameOf(refusal.kind) << ": "
                                                            << refusal.problem << "; it stays off.");
        return;
    }
    // Unlike the refusal above, a mismatch leaves _logonHandled false, so a later log-on report
    // checks the profile again.
    if (!IsProfileCorrect()) {
        LOG4CXX_INFO(_logger, "Logged in user doesn't match zorbel profile.");
        return;
    }
    _logonHandled = true;
    // With 0, no usable audit time is stored, and the folder sinks wait until a later call of
    // SetupFolderEventHandlers, such as the one at the end of AuditDB.
    if (GetLastAuditTime() != 0)
        SetupFolderEventHandlers();
    else
        LOG4CXX_DEBUG(_logger, "Waiting for initialization to set up folder event handlers.");
    StartRuntimeLink(*_workQueue);
    if (client().isRuntimeUp())
        client().handshake();
}

HResult CAddin::OnBeginShutdown()
{
    LOG4CXX_INFO(_logger, "OnBeginShutdown start");
    StopRuntimeLink();
    LOG4CXX_INFO(_logger, "OnBeginShutdown complete");
    return S_OK_RESULT;
}

HResult CAddin::OnDisconnection(int)
{
    LOG4CXX_INFO(_logger, "OnDisconnection start");
    const HResult result = OnBeginShutdown();
    if (result < 0)
        LOG4CXX_ERROR(_logger, "Failed to initiate shutdown");
    // Zeroing each cookie and testing _application makes a second disconnection harmless to this
    // loop, for instance after a failed late load has already disconnected.
    for (int& cookie : _sinkCookies) {
        if (_application && cookie != 0)
            _application->Unadvise(cookie);
        cookie = 0;
    }
    // Detached before they are destroyed, so that no folder event reaches a sink that is gone.
    for (auto& sink : _folderSinks)
        sink->Unadvise();
    _folderSinks.clear();
    _nameSpace = nullptr;
    _application = nullptr;
    if (_workQueue) {
        // The queue is stopped and emptied but not destroyed here. It is declared before
        // _runtimeLink, so at destruction the link goes first.
        _workQueue->Stop();
        _workQueue->Clear();
    }
    LOG4CXX_INFO(_logger, "OnDisconnection done");
    return result;
}

HResult CAddin::OnAddInsUpdate()
{
    return S_OK_RESULT;
}

}
