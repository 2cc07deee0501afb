#pragma once
#include "core/p2pgenericid.h"

#include <utility>

// The fixed name of a service on a peer ("MsgRptSvc", ...).
// A type of its own, so that the kinds of ids are not mixed up.
class P2PServiceId : public P2PGenericId
{
public:
    P2PServiceId() = default;
    explicit P2PServiceId(const std::string& id) : P2PGenericId(id) {}
    explicit P2PServiceId(std::string&& id) : P2PGenericId(std::move(id)) {}
    explicit P2PServiceId(const P2PGenericId& id) : P2PGenericId(id) {}
};
