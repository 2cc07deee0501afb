#pragma once
#include "core/p2ppeerid.h"
#include "core/p2puserid.h"

#include <utility>

// One end of a message: a user and a peer of that user.
class P2PMessageAddress
{
public:
    P2PMessageAddress() = default;

    // References, not copies: every hop of a message asks for them.
    const P2PUserId& GetUserId() const { return _userId; }
    const P2PPeerId& GetPeerId() const { return _peerId; }
    void SetUserId(const P2PUserId& id) { _userId = id; }
    void SetPeerId(const P2PPeerId& id) { _peerId = id; }
    void SetUserId(P2PUserId&& id) { _userId = std::move(id); }
    void SetPeerId(P2PPeerId&& id) { _peerId = std::move(id); }

    // False only when neither id is set.
    bool HasInfo() const { return !_userId.IsUnknownId() || !_peerId.IsUnknownId(); }

    bool operator==(const P2PMessageAddress& other) const
    {
        return _userId == other._userId && _peerId == other._peerId;
    }
    bool operator!=(const P2PMessageAddress& other) const { return !(*this == other); }

private:
    // Reads a received text's ids straight into place.
    friend class P2PMessageWireText;

    P2PUserId _userId;
    P2PPeerId _peerId;
};
