#include "services/p2pgls.h"

std::shared_ptr<P2PGls> P2PGls::Create(const std::shared_ptr<P2PAccessPoint>&)
{
    return std::make_shared<P2PGls>();
}
