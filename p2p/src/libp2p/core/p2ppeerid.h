#pragma once
#include "core/p2pgenericid.h"

#include <utility>

// The id of one installation of the program.
// A type of its own, so that the kinds of ids are not mixed up.
class P2PPeerId : public P2PGenericId
{
public:
    P2PPeerId() = default;
    explicit P2PPeerId(const std::string& id) : P2PGenericId(id) {}
    explicit P2PPeerId(std::string&& id) : P2PGenericId(std::move(id)) {}
    explicit P2PPeerId(const P2PGenericId& id) : P2PGenericId(id) {}
};
