#pragma once
#include "client/taddinoperations.h"
#include "host/windowexecutioncontext.h"
#include "log/tloggerptr.h"

#include <memory>

namespace wexmar {

class TCliRuntimeAddin;
class TSvrAddin;

// The add-in's link to the runtime: its command server, made at the first
// start and kept across stops, and the client of the runtime. Started at
// most once at a time; used on the mail client's thread only.
class RuntimeLinkControl
{
public:
    explicit RuntimeLinkControl(TAddinOperations& owner);
    ~RuntimeLinkControl();

    // Failures are logged; the link counts as started all the same.
    void Start(WindowExecutionContext& queue, TCliRuntimeAddin& client);
    // Ends every wait of the server on the mail client's thread before the
    // server's thread is joined, so the caller (that thread) never waits on
    // a command that waits on it.
    void Stop(TCliRuntimeAddin& client);
    bool started() const { return _started; }
    TSvrAddin* server() { return _server.get(); }

private:
    bool _started = false;
    std::shared_ptr<TSvrAddin> _server;
    TAddinOperations& _owner;
    TLoggerPtr _logger;
};

}
