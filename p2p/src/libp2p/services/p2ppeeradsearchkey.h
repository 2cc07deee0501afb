#pragma once
#include "core/p2pmessageaddress.h"

// What a search looks for: the advertisements of a user, or of one peer.
class P2PPeerAdSearchKey : public P2PMessageAddress
{
public:
    P2PPeerAdSearchKey() = default;
    explicit P2PPeerAdSearchKey(const P2PUserId& userId) { SetUserId(userId); }
    explicit P2PPeerAdSearchKey(const P2PPeerId& peerId) { SetPeerId(peerId); }
};
