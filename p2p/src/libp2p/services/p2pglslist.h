#pragma once
#include "base/tmemorycounter.h"
#include "core/p2puserid.h"

#include <cstddef>
#include <map>

// One global list in memory: each buddy of the owner with its direction (1 a
// member of the owner's own buddy group, 0 a user whose group the owner
// follows), in the order of the buddies' ids. One direction per buddy. Not
// locked: its holder guards it.
class P2PGlsList
{
public:
    using Entries = std::map<P2PUserId, int>;

    P2PGlsList() : _counter("P2PGlsList") {}

    // A buddy already present keeps its direction; false then.
    bool Insert(const P2PUserId& buddy, int direction) { return _entries.emplace(buddy, direction).second; }
    // False when the buddy is not in the list.
    bool GetDirection(const P2PUserId& buddy, int& direction) const
    {
        const auto found = _entries.find(buddy);
        if (found == _entries.end())
            return false;
        direction = found->second;
        return true;
    }
    bool Contains(const P2PUserId& buddy) const { return _entries.count(buddy) > 0; }
    size_t Size() const { return _entries.size(); }
    bool Empty() const { return _entries.empty(); }
    const Entries& GetEntries() const { return _entries; }

private:
    TMemoryCounter _counter;
    Entries _entries;
};
