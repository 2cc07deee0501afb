/*
 * Exercises a memo that finds a list of cuts by file, part count and figures. Two counts of one
 * file are kept side by side, a table of lookups changes one part of the key at a time, and a last
 * keep shows replacement.
 */
#include "database/tcutmemo.h"

#include <gtest/gtest.h>

// Cuts come back only for the file, number of parts and figures they were
// kept with; keeping again replaces them.
TEST(CutMemo, GivesCutsOnlyForTheFileCountAndFiguresTheyWereMadeFrom)
{
    TCutMemo<int> memo;
    std::vector<int> cuts{-1};
    EXPECT_FALSE(memo.find("a.db", 2, "10", cuts));
    memo.keep("a.db", 2, "10", {5});
    memo.keep("a.db", 4, "10", {2, 5, 7});
    const struct
    {
        const char* file;
        size_t count;
        const char* figures;
        bool found;
        std::vector<int> cuts;
    } cases[] = {
        {"a.db", 2, "10", true, {5}},    {"a.db", 4, "10", true, {2, 5, 7}}, {"a.db", 2, "11", false, {}},
        {"a.db", 3, "10", false, {}},    {"b.db", 2, "10", false, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.file) + " " + std::to_string(c.count) + " " + c.figures);
        // Fresh for each case, so cuts found by an earlier lookup cannot satisfy a later
        // comparison.
        std::vector<int> found;
        EXPECT_EQ(memo.find(c.file, c.count, c.figures, found), c.found);
        if (c.found) {
            EXPECT_EQ(found, c.cuts);
        }
    }
    // Same file and count with new figures: the entry for "10" must be gone.
    memo.keep("a.db", 2, "11", {6});
    EXPECT_FALSE(memo.find("a.db", 2, "10", cuts));
    ASSERT_TRUE(memo.find("a.db", 2, "11", cuts));
    EXPECT_EQ(cuts, std::vector<int>{6});
}
