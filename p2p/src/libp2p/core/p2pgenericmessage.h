#pragma once
#include "core/p2pabstractchararray.h"

#include <memory>

// Anything a peer connection carries. Kinds: 0 peer message, 1 welcome
// message, 2 welcome response, 3 a raw received frame.
class P2PGenericMessage
{
public:
    virtual ~P2PGenericMessage() = default;
    virtual int GetMessageType() const = 0;
    // The text to send, in a buffer of its own.
    virtual std::shared_ptr<P2PAbstractCharArray> Serialise() const = 0;
};
