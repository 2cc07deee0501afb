#include "transport/transporturl.h"

std::string TransportURL(const std::string& scheme, const std::string& host, uint16_t port)
{
    return scheme + "://" + host + ":" + std::to_string(port);
}
