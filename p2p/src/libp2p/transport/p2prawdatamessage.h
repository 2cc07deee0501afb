#pragma once
#include "base/tmemorycounter.h"
#include "core/p2pgenericmessage.h"

#include <memory>

// One frame as it came off a socket, before its connection reads it. Held
// as text: a zero byte ends it, and what follows reads as zeros.
class P2PRawDataMessage : public P2PGenericMessage
{
public:
    P2PRawDataMessage(const char* bytes, size_t length);

    int GetMessageType() const override { return 3; }
    // The same bytes, not copied.
    std::shared_ptr<P2PAbstractCharArray> Serialise() const override;

private:
    TMemoryCounter _counter;
    std::shared_ptr<char[]> _bytes;  // length + 1, the last a zero
    size_t _length;
};
