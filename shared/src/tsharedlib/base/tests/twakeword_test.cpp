#include "base/twakeword.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

namespace {
// Long enough never to end a wait that a move should end; a lost wake-up
// shows as a wait that ends on this bound and reports no move.
const int64_t kBound = 60 * 1000 * 1000;
}

TEST(TWakeWord, AWaitForAWordThatMovedEndsAtOnceAndOneThatStaysEndsOnItsBound)
{
    TWakeWord word;
    const uint32_t before = word.value();
    EXPECT_FALSE(word.waitWhile(before, 1000));
    EXPECT_EQ(before, word.value());

    word.moveAndWakeOne();
    EXPECT_NE(before, word.value());
    EXPECT_TRUE(word.waitWhile(before, kBound));
    EXPECT_FALSE(word.waitWhile(word.value(), 0));
}

TEST(TWakeWord, EverySleeperIsWokenWhetherItSleepsBeforeOrAfterTheMove)
{
    struct Case {
        int sleepers;
        bool all;  // one moveAndWakeAll, else one moveAndWakeOne per sleeper
    };
    const Case cases[] = {{1, false}, {3, false}, {1, true}, {4, true}};
    for (const Case& c : cases) {
        // Many rounds: the move lands before, while and after the sleepers lie down.
        for (int round = 0; round < 200; ++round) {
            TWakeWord word;
            const uint32_t seen = word.value();
            std::atomic<int> woken{0};
            std::vector<std::thread> sleepers;
            for (int i = 0; i < c.sleepers; ++i)
                sleepers.emplace_back([&] {
                    if (word.waitWhile(seen, kBound))
                        ++woken;
                });
            if (c.all)
                word.moveAndWakeAll();
            else
                for (int i = 0; i < c.sleepers; ++i)
                    word.moveAndWakeOne();
            for (auto& sleeper : sleepers)
                sleeper.join();
            ASSERT_EQ(c.sleepers, woken.load()) << c.sleepers << " sleepers, all " << c.all << ", round " << round;
        }
    }
}
