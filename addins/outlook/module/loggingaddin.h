#pragma once
#include "log/tlogger.h"
#include "platform/comabi.h"

#include <atomic>

namespace wexmar {

// The add-in object as far as it is built: it logs each call of the mail
// client on the logger "addin" and follows the log-on event.
class LoggingAddin : public Extensibility
{
public:
    LoggingAddin();

    HResult QueryInterface(const Guid& iid, void** out) override;
    uint32_t AddRef() override;
    uint32_t Release() override;

    HResult OnConnection(Application* application, int connectMode) override;
    HResult OnDisconnection(int disconnectMode) override;
    HResult OnAddInsUpdate() override;
    HResult OnStartupComplete() override;
    HResult OnBeginShutdown() override;

private:
    ~LoggingAddin() override;

    std::atomic<uint32_t> _references{1};
    // Set between connection and disconnection, on the mail client's thread.
    Application* _application = nullptr;
    int _logonCookie = 0;
    TLoggerPtr _logger;
};

}
