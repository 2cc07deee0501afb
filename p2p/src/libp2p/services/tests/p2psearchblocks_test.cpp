/*
 * Runs P2PSearchBlocks through a table of cases, with a fresh object for each. A case first adds
 * or removes blocks, then calls IsBlocked with explicit times, so nothing waits for a clock. A
 * check with renew set can itself start a new block, so the order of checks within a case is part
 * of what is expected.
 */
#include "base/ttimings.h"
#include "services/p2psearchblocks.h"

#include <gtest/gtest.h>

#include <functional>
#include <vector>

namespace {
const int64_t kStart = 1000000000;
const int64_t kShort = 600;

// Read through TTimings, so the expected renewal span follows the scale in force.
int64_t hour()
{
    return TTimings::get(TTimings::P2PBuddySearchBlock);
}
}

TEST(P2PSearchBlocks, AnExpiredBlockLetsTheSearchThroughAndOnlyAStickyOneIsRenewedForAnHour)
{
    struct Check
    {
        int64_t at;
        bool renew;
        bool blocked;
    };
    struct Case
    {
        const char* name;
        std::function<void(P2PSearchBlocks&)> prepare;
        std::vector<Check> checks;
    };
    // The expiry is exclusive: a block of 600 added at 1000000000 still holds at 1000000599 and
    // lets the search through at 1000000600.
    const int64_t expired = kStart + kShort;
    const std::vector<Case> cases = {
        {"none", [](P2PSearchBlocks&) {}, {{kStart, true, false}}},
        {"unexpired", [](P2PSearchBlocks& b) { b.Add("k", kShort, false, kStart); },
         {{kStart, true, true}, {expired - 1, true, true}}},
        {"expired plain block is gone",
         [](P2PSearchBlocks& b) { b.Add("k", kShort, false, kStart); },
         {{expired, true, false}, {expired + 1, true, false}}},
        {"expired sticky block renewed by the check",
         [](P2PSearchBlocks& b) { b.Add("k", kShort, true, kStart); },
         {{expired, true, false}, {expired + hour() - 1, true, true}, {expired + hour(), true, false},
          {expired + hour() + 1, true, true}}},
        {"expired sticky block without renewal stays for the next check",
         [](P2PSearchBlocks& b) { b.Add("k", kShort, true, kStart); },
         {{expired, false, false}, {expired + 1, false, false}, {expired + 2, true, false}, {expired + 3, true, true}}},
        {"a second block keeps the later expiry",
         [](P2PSearchBlocks& b) {
             // The expiries are +6000 and +600. The later one stays, so the search is still
             // blocked at +600 and open at +6000.
             b.Add("k", 10 * kShort, false, kStart);
             b.Add("k", kShort, false, kStart);
         },
         {{expired, true, true}, {kStart + 10 * kShort, true, false}}},
        {"a block once sticky stays sticky",
         [](P2PSearchBlocks& b) {
             // The second Add does not clear the sticky mark: the check at +600 passes and renews,
             // so +601 is blocked.
             b.Add("k", kShort, true, kStart);
             b.Add("k", kShort, false, kStart);
         },
         {{expired, true, false}, {expired + 1, true, true}}},
        {"a later sticky block makes a plain one sticky",
         [](P2PSearchBlocks& b) {
             // Plain until +600, then sticky until +1200. The check at +1200 passes and renews,
             // which blocks the one at +1201.
             b.Add("k", kShort, false, kStart);
             b.Add("k", 2 * kShort, true, kStart);
         },
         {{expired, true, true}, {kStart + 2 * kShort, true, false}, {kStart + 2 * kShort + 1, true, true}}},
        {"removed", [](P2PSearchBlocks& b) {
             // Removal takes the sticky mark along: the first check has nothing to renew, so the
             // second passes too.
             b.Add("k", kShort, true, kStart);
             b.Remove("k");
         },
         {{kStart, true, false}, {kStart + 1, true, false}}},
        {"another key", [](P2PSearchBlocks& b) { b.Add("other", kShort, true, kStart); }, {{kStart, true, false}}},
    };
    for (const Case& c : cases) {
        P2PSearchBlocks blocks;
        c.prepare(blocks);
        for (const Check& check : c.checks)
            EXPECT_EQ(blocks.IsBlocked("k", check.renew, check.at), check.blocked)
                << c.name << " at +" << check.at - kStart;
    }
}
