#pragma once
#include "core/p2pabstractchararray.h"

#include <memory>
#include <string>

// Anything a peer connection carries. Kinds: 0 peer message, 1 welcome
// message, 2 welcome response, 3 a raw received frame.
class P2PGenericMessage
{
public:
    virtual ~P2PGenericMessage() = default;
    virtual int GetMessageType() const = 0;
    // The text to send, in a buffer of its own.
    virtual std::shared_ptr<P2PAbstractCharArray> Serialise() const = 0;
    // The same text into out, whose room is used again: a socket writes
    // every message it sends there.
    virtual void SerialiseInto(std::string& out) const
    {
        const std::shared_ptr<P2PAbstractCharArray> text = Serialise();
        out.assign(text->GetData(), text->GetLength());
    }
};
