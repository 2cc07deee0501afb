#pragma once
#include "core/p2pgenericid.h"

#include <utility>

// A user's network id, given by the runtime.
// A type of its own, so that the kinds of ids are not mixed up.
class P2PUserId : public P2PGenericId
{
public:
    P2PUserId() = default;
    explicit P2PUserId(const std::string& id) : P2PGenericId(id) {}
    explicit P2PUserId(std::string&& id) : P2PGenericId(std::move(id)) {}
    explicit P2PUserId(const P2PGenericId& id) : P2PGenericId(id) {}
};
