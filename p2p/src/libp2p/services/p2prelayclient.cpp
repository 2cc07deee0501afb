#include "services/p2prelayclient.h"

std::shared_ptr<P2PRelayClient> P2PRelayClient::Create(const std::shared_ptr<P2PAccessPoint>&)
{
    return std::make_shared<P2PRelayClient>();
}

P2PRelayClient::P2PRelayClient() : _logger(getLogger("Zorbel.P2P.ServiceLayer.P2PRelayClient"))
{
}

void P2PRelayClient::Start()
{
    if (!_running.exchange(true))
        LOG4CXX_INFO(_logger, "Starting");
}

void P2PRelayClient::Stop()
{
    if (_running.exchange(false))
        LOG4CXX_INFO(_logger, "Stopping relay client");
}
