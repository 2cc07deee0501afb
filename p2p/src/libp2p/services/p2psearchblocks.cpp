/*
 * Decides whether an id may be searched for and records new blocks, both against a time the caller
 * passes in.
 */
#include "services/p2psearchblocks.h"

#include "base/ttimings.h"

#include <algorithm>

bool P2PSearchBlocks::IsBlocked(const std::string& key, bool renew, int64_t now)
{
    auto found = _blocks.find(key);
    if (found == _blocks.end())
        return false;
    SearchBlock& block = found->second;
    // The block ends at its expiry exactly: with expiry 100, now 99 is blocked and now 100 is
    // free.
    if (block.expiry > now)
        return true;
    if (!block.sticky)
        _blocks.erase(found);
    else if (renew)
        block.expiry = now + TTimings::get(TTimings::P2PBuddySearchBlock);
    return false;
}

void P2PSearchBlocks::Add(const std::string& key, int64_t duration, bool sticky, int64_t now)
{
    auto inserted = _blocks.emplace(key, SearchBlock{now + duration, sticky});
    if (inserted.second)
        return;
    SearchBlock& block = inserted.first->second;
    block.expiry = std::max(block.expiry, now + duration);
    block.sticky = block.sticky || sticky;
}
