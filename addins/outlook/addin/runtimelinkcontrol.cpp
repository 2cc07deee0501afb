/*
 * Starts and stops the command server and the runtime's client as a pair, with one flag making a
 * repeated Start or Stop do nothing.
 */
#include "addin/runtimelinkcontrol.h"

#include "client/tcliruntimeaddin.h"
#include "client/tsvraddin.h"

namespace wexmar {

RuntimeLinkControl::RuntimeLinkControl(TAddinOperations& owner) : _owner(owner), _logger(getLogger("addin.rtctrl")) {}

RuntimeLinkControl::~RuntimeLinkControl() = default;

void RuntimeLinkControl::Start(WindowExecutionContext& queue, TCliRuntimeAddin& client)
{
    if (_started)
        return;
    const int32_t userNo = TCliRuntimeAddin::userNumber();
    // Made once: a restart reuses this object with the queue and client of the first call.
    if (!_server)
        _server = std::make_shared<TSvrAddin>(_owner, queue, userNo, client);
    // A client stopped by an earlier shutdown of this process comes back.
    if (!client.IsStarted() && client.Initialize())
        client.Start();
    if (!client.IsStarted())
        LOG4CXX_ERROR(_logger, "The client of the runtime did not start");
    if (!_server->start())
        LOG4CXX_ERROR(_logger, "The command server did not start");
    _started = true;
}

void RuntimeLinkControl::Stop(TCliRuntimeAddin& client)
{
    // Past this check the server exists, because only Start sets the flag, after making it.
    if (!_started)
        return;
    _server->stop();
    client.Stop();
    client.Terminate();
    _started = false;
}

}
