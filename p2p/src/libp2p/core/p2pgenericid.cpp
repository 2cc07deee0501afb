#include "core/p2pgenericid.h"

P2PGenericId::P2PGenericId() : _counter("P2PGenericId") {}

P2PGenericId::P2PGenericId(const std::string& id) : _counter("P2PGenericId"), _id(id) {}

P2PGenericId& P2PGenericId::operator=(const P2PGenericId& other)
{
    _id = other._id;
    return *this;
}
