#include "services/p2prelayserver.h"

std::shared_ptr<P2PRelayServer> P2PRelayServer::Create(const std::shared_ptr<P2PAccessPoint>&)
{
    return std::make_shared<P2PRelayServer>();
}

P2PRelayServer::P2PRelayServer() : _logger(getLogger("Zorbel.P2P.ServiceLayer.P2PRelayServer"))
{
}

void P2PRelayServer::Start(int)
{
    if (!_running.exchange(true))
        LOG4CXX_INFO(_logger, "Starting");
}

void P2PRelayServer::Stop()
{
    if (_running.exchange(false))
        LOG4CXX_INFO(_logger, "Stopping");
}
