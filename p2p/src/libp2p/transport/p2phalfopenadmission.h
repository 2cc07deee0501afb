#pragma once
#include <apr_time.h>

#include <cstddef>
#include <string>
#include <vector>

// Who keeps a place among the accepted connections still in their welcome
// handshake when a new one comes: at most limit places in all and perAddress
// from one address. A newcomer past either bound takes the place of the
// oldest connection of the address that holds the most (its own, past its
// own bound), so that strangers from many addresses churn their own places
// while a genuine peer, through in moments, gets in. A connection that has
// given its welcome keeps its place against newcomers for a short while; a
// newcomer finding nothing else to take is refused.
class P2PHalfOpenAdmission
{
public:
    struct Place
    {
        std::string host;
        apr_time_t since;  // when it was accepted
        bool keeps;        // well into its handshake: never taken
    };
    struct Verdict
    {
        bool admitted;
        // The place the newcomer takes, or kNone when one was free.
        size_t displaced;
        size_t fromHost;  // the places the newcomer's address holds
    };
    static const size_t kNone = static_cast<size_t>(-1);

    // places: the live ones, each once.
    static Verdict Admit(const std::vector<Place>& places, const std::string& host, size_t limit, size_t perAddress);
};
