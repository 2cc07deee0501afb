/*
 * Builds and assigns text ids; the constructors name the instance counter, while both assignments
 * transfer only the text and leave the target's counter untouched.
 */
#include "core/p2pgenericid.h"

#include <utility>

P2PGenericId::P2PGenericId() : _counter("P2PGenericId") {}

P2PGenericId::P2PGenericId(const std::string& id) : _counter("P2PGenericId"), _id(id) {}

P2PGenericId::P2PGenericId(std::string&& id) : _counter("P2PGenericId"), _id(std::move(id)) {}

P2PGenericId& P2PGenericId::operator=(const P2PGenericId& other)
{
    _id = other._id;
    return *this;
}

P2PGenericId& P2PGenericId::operator=(P2PGenericId&& other) noexcept
{
    _id = std::move(other._id);
    return *this;
}
