/*
 * Checks which place, if any, is given up when a newcomer asks for one and the bounds are reached.
 * Each case spells its table as short texts: places() turns them into records, and the callback
 * handed to Admit answers from the same texts what waits unread at an index. Verdicts name places
 * by index in the table, while age comes from the number in the text, so the two can differ. Admit
 * also writes to the table it is given, and the tests read that back or pass the same table in
 * again.
 */
#include "transport/p2phalfopenadmission.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {
using Place = P2PHalfOpenAdmission::Place;
using Unread = P2PHalfOpenAdmission::Unread;
const size_t kNone = P2PHalfOpenAdmission::kNone;
const apr_time_t kNow = 1000;
// At most 4 places in all, 2 from one address; a place seen talking talks for 100.
const P2PHalfOpenAdmission::Limits kLimits{4, 2, 100};

// "a3" is a quiet place of address "a" accepted at 3. Marks after it:
// "!" seen talking a moment ago, "~" seen talking long ago (its welcome and
// nothing since), "?" bytes waiting unread, "x" its far end gone.
std::vector<Place> places(const std::vector<std::string>& texts)
{
    std::vector<Place> made;
    for (const std::string& text : texts) {
        Place place;
        place.host = text.substr(0, 1);
        place.hostKey = P2PHalfOpenAdmission::KeyOf(place.host);
        // stol stops at the first character that is no digit, so "3~" gives 3 and the mark needs
        // no stripping.
        place.since = std::stol(text.substr(1));
        // With kNow 1000 and a hold of 100, "!" gives 990, 10 ago and still talking, and "~" gives
        // 500, long past the hold. "?" and "x" leave 0, since those states are learned only
        // through the callback.
        place.spoke = text.back() == '!' ? kNow - 10 : text.back() == '~' ? kNow - 500 : 0;
        made.push_back(place);
    }
    return made;
}

Unread unreadOf(const std::string& text)
{
    return text.back() == '?' ? Unread::Bytes : text.back() == 'x' ? Unread::End : Unread::Nothing;
}
}

TEST(P2PHalfOpenAdmission, PastABoundTheNewcomerTakesAQuietPlaceOrTheMostHeldOnesWhenItsAddressHoldsFewer)
{
    struct Case
    {
        const char* what;
        std::vector<std::string> places;
        const char* host;
        bool admitted;
        // Index of the place given up, or kNone when the newcomer is refused or there is room.
        size_t displaced;
        // Places its address held before the decision: the newcomer is not counted, and a
        // displaced place still is.
        size_t fromHost;
        Unread newcomer = Unread::Nothing;
    };
    // What decides when all 4 places are taken is how many the newcomer's address holds against
    // the largest holder. With a1! a2! b3 c4, "d" holds 0 against 2 for "a", so index 0 goes
    // though it talks. With one talking place each for a, b, c and d, "a" already holds as many as
    // the largest and is refused, while "e" with none takes the oldest.
    const Case cases[] = {
        {"room in all and for the address", {"a1", "b2"}, "a", true, kNone, 1},
        {"the first of all", {}, "a", true, kNone, 0},
        {"its own address full: its own oldest", {"b1", "a3", "a2"}, "a", true, 2, 2},
        {"its own address full: never one that talks", {"b1", "a2!", "a3"}, "a", true, 2, 2},
        {"its own address talking: refused", {"a1!", "a2!"}, "a", false, kNone, 2},
        {"a welcome nothing followed no longer talks", {"a1~", "a2!"}, "a", true, 0, 2},
        {"bytes waiting: it talks", {"a1?", "a2"}, "a", true, 1, 2},
        {"bytes waiting in each: refused", {"a1?", "a2?"}, "a", false, kNone, 2},
        {"a far end gone: its place is free", {"a1x", "a2!"}, "a", true, 0, 2},
        {"one gone goes before an older quiet one", {"a1", "a2x"}, "a", true, 1, 2},
        {"a newcomer gone already takes nothing", {"a1", "a2"}, "a", false, kNone, 2, Unread::End},
        {"all full: a quiet one of the address that holds the most", {"a1!", "a2", "b3", "c4"}, "d", true, 1, 0},
        {"all full, fewer: the most's oldest, talking or not", {"a1!", "a2!", "b3", "c4"}, "d", true, 0, 0},
        {"all full, one fewer: talking or not", {"a1!", "a2!", "b3", "c4"}, "b", true, 0, 1},
        {"all full, one fewer, a quiet one first", {"a1!", "a2", "b3", "c4"}, "b", true, 1, 1},
        {"as many from each: the oldest quiet of all", {"a5", "b2", "a3", "b4"}, "c", true, 1, 0},
        {"as many as the most: only a quiet one", {"a1!", "b2!", "c3!", "d4!"}, "a", false, kNone, 1},
        {"as many as the most, one quiet", {"a1!", "b2", "c3!", "d4!"}, "c", true, 1, 1},
        {"as many as the most: a welcome long ago is quiet", {"a1~", "b2!", "c3!", "d4!"}, "b", true, 0, 1},
        {"one from each: the oldest quiet", {"a1!", "b2", "c3", "d4"}, "e", true, 1, 0},
        {"one from each, all talking: the oldest", {"a1!", "b2!", "c3!", "d4!"}, "e", true, 0, 0},
        {"lowered limits: one place freed at a time", {"a1", "a2", "a3", "b4", "c5"}, "a", true, 0, 3},
    };
    for (const Case& c : cases) {
        std::vector<Place> table = places(c.places);
        size_t looks = 0;
        const P2PHalfOpenAdmission::Verdict verdict =
            P2PHalfOpenAdmission::Admit(table, c.host, kNow, kLimits, [&](size_t at) {
                ++looks;
                // Index kNone asks about the newcomer itself; at() throws should any other index
                // lie outside the table.
                return at == kNone ? c.newcomer : unreadOf(c.places.at(at));
            });
        EXPECT_EQ(verdict.admitted, c.admitted) << c.what;
        EXPECT_EQ(verdict.displaced, c.displaced) << c.what;
        EXPECT_EQ(verdict.fromHost, c.fromHost) << c.what;
        if (verdict.admitted && verdict.displaced == kNone) {
            EXPECT_EQ(looks, 0u) << c.what << ": nothing is looked at while there is room";
        }
        for (size_t at = 0; at < table.size(); ++at) {
            if (unreadOf(c.places[at]) == Unread::Bytes) {
                EXPECT_EQ(table[at].spoke, kNow) << c.what << ": bytes waiting make it talk from now";
            }
        }
    }
}

// A table refreshed again and again keeps each place's first word: a
// welcome with nothing after it stops talking once the hold is over.
TEST(P2PHalfOpenAdmission, AWelcomeTalksOnlyForTheHold)
{
    std::vector<Place> table = places({"a1", "a2"});
    const auto quiet = [](size_t) { return Unread::Nothing; };
    // The place spoke at 1000. At 1099 only 99 have passed, so it still talks and the quiet index
    // 1 goes; at 1100 the hold of 100 is over, both are quiet and the older index 0 goes. The
    // second call reuses the table, so it would fail if the first had renewed the time.
    table[0].spoke = kNow;
    EXPECT_EQ(P2PHalfOpenAdmission::Admit(table, "a", kNow + 99, kLimits, quiet).displaced, 1u);
    EXPECT_EQ(P2PHalfOpenAdmission::Admit(table, "a", kNow + 100, kLimits, quiet).displaced, 0u);
}
