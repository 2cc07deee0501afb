#pragma once

// The services the lease messages travel to: requests to a relay server's
// lease server, answers and cancellations to a relay client.
struct P2PRelayServiceIds
{
    static constexpr const char* kLeaseServer = "ServiceIdLeaseServer001";
    static constexpr const char* kRelayLease = "ServiceIdRelayLease001";
};
