#include "transport/p2phalfopenadmission.h"

#include <algorithm>

namespace {
// The oldest place of the host that may be taken, or kNone.
size_t oldestOf(const std::vector<P2PHalfOpenAdmission::Place>& places, const std::string& host)
{
    size_t oldest = P2PHalfOpenAdmission::kNone;
    for (size_t at = 0; at < places.size(); ++at)
        if (!places[at].keeps && places[at].host == host &&
            (oldest == P2PHalfOpenAdmission::kNone || places[at].since < places[oldest].since))
            oldest = at;
    return oldest;
}

// The oldest place that may be taken of the address that holds the most;
// among addresses that hold as many, the one whose place is oldest.
size_t oldestOfTheMost(const std::vector<P2PHalfOpenAdmission::Place>& places)
{
    // By address, then age: each address's places in a run, its oldest first.
    std::vector<size_t> order(places.size());
    for (size_t at = 0; at < order.size(); ++at)
        order[at] = at;
    std::sort(order.begin(), order.end(), [&places](size_t a, size_t b) {
        const int byHost = places[a].host.compare(places[b].host);
        return byHost != 0 ? byHost < 0 : places[a].since < places[b].since;
    });
    size_t chosen = P2PHalfOpenAdmission::kNone;
    size_t chosenCount = 0;
    for (size_t run = 0; run < order.size();) {
        size_t end = run;
        size_t oldest = P2PHalfOpenAdmission::kNone;
        while (end < order.size() && places[order[end]].host == places[order[run]].host) {
            if (oldest == P2PHalfOpenAdmission::kNone && !places[order[end]].keeps)
                oldest = order[end];
            ++end;
        }
        const size_t count = end - run;
        if (oldest != P2PHalfOpenAdmission::kNone &&
            (chosen == P2PHalfOpenAdmission::kNone || count > chosenCount ||
             (count == chosenCount && places[oldest].since < places[chosen].since))) {
            chosen = oldest;
            chosenCount = count;
        }
        run = end;
    }
    return chosen;
}
}

P2PHalfOpenAdmission::Verdict P2PHalfOpenAdmission::Admit(const std::vector<Place>& places, const std::string& host,
                                                          size_t limit, size_t perAddress)
{
    const size_t fromHost =
        static_cast<size_t>(std::count_if(places.begin(), places.end(), [&host](const Place& place) {
            return place.host == host;
        }));
    size_t displaced = kNone;
    if (fromHost >= perAddress)
        displaced = oldestOf(places, host);
    else if (places.size() >= limit)
        displaced = oldestOfTheMost(places);
    else
        return Verdict{true, kNone, fromHost};
    return Verdict{displaced != kNone, displaced, fromHost};
}
