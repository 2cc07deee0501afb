#pragma once
#include <cstdint>
#include <map>
#include <string>

// Keeps an id (a user id's or a peer id's text) from being searched for
// through the central service again until its block expires. A sticky block
// (a buddy's) outlives its expiry: the check that finds it expired lets one
// search through and, when asked to renew, blocks the id for another buddy
// period (TTimings::P2PBuddySearchBlock). Times are microseconds of the plain
// clock. Not locked: the rendezvous service guards it with its own lock.
class P2PSearchBlocks
{
public:
    // False when the id may be searched for now.
    bool IsBlocked(const std::string& key, bool renew, int64_t now);
    // A new block until now + duration; an existing one keeps the later
    // expiry and stays sticky once it was.
    void Add(const std::string& key, int64_t duration, bool sticky, int64_t now);
    void Remove(const std::string& key) { _blocks.erase(key); }

private:
    struct SearchBlock
    {
        int64_t expiry;
        bool sticky;
    };

    std::map<std::string, SearchBlock> _blocks;
};
