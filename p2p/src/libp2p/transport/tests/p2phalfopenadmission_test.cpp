#include "transport/p2phalfopenadmission.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {
using Place = P2PHalfOpenAdmission::Place;
const size_t kNone = P2PHalfOpenAdmission::kNone;

// "a3" is a place of address "a" accepted at 3; "a3!" one that keeps it.
std::vector<Place> places(const std::vector<std::string>& texts)
{
    std::vector<Place> made;
    for (const std::string& text : texts)
        made.push_back(Place{text.substr(0, 1), std::stol(text.substr(1)), text.back() == '!'});
    return made;
}
}

TEST(P2PHalfOpenAdmission, ANewcomerPastABoundTakesTheOldestPlaceOfTheAddressThatHoldsTheMost)
{
    struct Case
    {
        const char* what;
        std::vector<std::string> places;
        const char* host;
        bool admitted;
        size_t displaced;
        size_t fromHost;
    };
    // At most 4 places in all, 2 from one address.
    const Case cases[] = {
        {"room in all and for the address", {"a1", "b2"}, "a", true, kNone, 1},
        {"the first of all", {}, "a", true, kNone, 0},
        {"its own address full: its own oldest", {"b1", "a3", "a2"}, "a", true, 2, 2},
        {"all full: the address that holds the most", {"a1", "b2", "b3", "c4"}, "d", true, 1, 0},
        {"as many from each: the oldest of all", {"a5", "b2", "a3", "b4"}, "c", true, 1, 0},
        {"as many from each, the oldest keeping its place", {"a5", "b2!", "a3", "b4"}, "c", true, 2, 0},
        {"the most keeping theirs: the next address", {"b2!", "b3!", "a4", "c5"}, "d", true, 2, 0},
        {"a keeping place is never taken", {"a1!", "a2"}, "a", true, 1, 2},
        {"its own address keeping all: refused", {"a1!", "a2!"}, "a", false, kNone, 2},
        {"every place keeping: refused", {"a1!", "b2!", "c3!", "d4!"}, "e", false, kNone, 0},
        {"lowered limits: one place freed at a time", {"a1", "a2", "a3", "b4", "c5"}, "a", true, 0, 3},
    };
    for (const Case& c : cases) {
        const P2PHalfOpenAdmission::Verdict verdict = P2PHalfOpenAdmission::Admit(places(c.places), c.host, 4, 2);
        EXPECT_EQ(verdict.admitted, c.admitted) << c.what;
        EXPECT_EQ(verdict.displaced, c.displaced) << c.what;
        EXPECT_EQ(verdict.fromHost, c.fromHost) << c.what;
    }
}
