#include "base/tbesidework.h"

#include <gtest/gtest.h>

#include <atomic>
#include <stdexcept>
#include <thread>
#include <vector>

TEST(TBesideWork, EveryPieceRunsOnceTheFirstOnTheCallersThreadTheOthersBeside)
{
    for (size_t count : {0u, 1u, 2u, 5u}) {
        SCOPED_TRACE(count);
        std::vector<std::thread::id> ranOn(count);
        std::vector<int> runs(count, 0);
        std::vector<TBesideWork::Piece> pieces;
        for (size_t at = 0; at < count; ++at)
            pieces.push_back([&, at] {
                ranOn[at] = std::this_thread::get_id();
                ++runs[at];
            });
        TBesideWork::run(pieces);
        for (size_t at = 0; at < count; ++at) {
            EXPECT_EQ(runs[at], 1);
            EXPECT_EQ(ranOn[at] == std::this_thread::get_id(), at == 0);
        }
    }
}

TEST(TBesideWork, TheHelpersOfOneRunRunTheNextOnesPieces)
{
    // A thread's own count of the pieces it ran: a thread made anew starts
    // from none (an id may be that of an ended thread).
    static thread_local int ranHere = 0;
    auto countsOf = [](size_t count) {
        std::vector<int> counts(count);
        std::vector<TBesideWork::Piece> pieces;
        for (size_t at = 0; at < count; ++at)
            pieces.push_back([&counts, at] { counts[at] = ++ranHere; });
        TBesideWork::run(pieces);
        return std::vector<int>(counts.begin() + 1, counts.end());
    };
    countsOf(4);
    for (size_t count : {4u, 2u}) {
        SCOPED_TRACE(count);
        for (int ran : countsOf(count))
            EXPECT_GT(ran, 1);
    }
}

TEST(TBesideWork, WhatAPieceThrowsComesOnceAllHaveEnded)
{
    // Each piece throwing in turn, the first piece among them: the others
    // still ran to their end before it comes here.
    for (size_t thrower = 0; thrower < 3; ++thrower) {
        SCOPED_TRACE(thrower);
        std::atomic<int> ended{0};
        std::vector<TBesideWork::Piece> pieces;
        for (size_t at = 0; at < 3; ++at)
            pieces.push_back([&, at] {
                if (at == thrower)
                    throw std::runtime_error("piece " + std::to_string(at));
                ++ended;
            });
        try {
            TBesideWork::run(pieces);
            ADD_FAILURE() << "nothing thrown";
        } catch (const std::runtime_error& error) {
            EXPECT_EQ(error.what(), "piece " + std::to_string(thrower));
        }
        EXPECT_EQ(ended.load(), 2);
    }
}
