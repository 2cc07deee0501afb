#pragma once
#include "transport/p2pstunaddress.h"

#include <vector>

// The process-wide list of STUN servers the NAT-type detection tries, in the
// order they were added. Empty until the library's AddStunServer fills it.
class P2PStunServerList
{
public:
    static void Add(const P2PStunAddress& server);
    static std::vector<P2PStunAddress> Entries();
    // For tests, which run in one process one after the other.
    static void Clear();
};
