#pragma once
#include "base/tmemorycounter.h"

#include <string>
#include <utility>

// A text id of the peer library; the empty text is an id that is not set.
// Ids compare and order by their bytes, so they serve as map keys.
class P2PGenericId
{
public:
    P2PGenericId();
    explicit P2PGenericId(const std::string& id);
    explicit P2PGenericId(std::string&& id);
    P2PGenericId(const P2PGenericId&) = default;
    // A moved id is counted as a new instance; the text moves.
    P2PGenericId(P2PGenericId&&) = default;
    P2PGenericId& operator=(const P2PGenericId& other);
    P2PGenericId& operator=(P2PGenericId&& other) noexcept;
    virtual ~P2PGenericId() = default;

    virtual void FromString(const std::string& id) { _id = id; }
    // The text moved in, for a text read off the wire.
    void FromString(std::string&& id) { _id = std::move(id); }
    virtual std::string ToString() const { return _id; }
    // The text without a copy.
    const std::string& Text() const { return _id; }
    virtual bool IsUnknownId() const { return _id.empty(); }

    bool operator==(const P2PGenericId& other) const { return _id == other._id; }
    bool operator!=(const P2PGenericId& other) const { return !(*this == other); }
    bool operator<(const P2PGenericId& other) const { return _id < other._id; }

private:
    TMemoryCounter _counter;
    std::string _id;
};
