/*
 * Decides whether a new connection gets a place, and whose place it takes when none is free. Room
 * only counts; Admit starts with it and, past a bound, lets _Candidates gather the places that may
 * go and _Choose pick one by peeking at their far ends. Nothing is stored here: the table is the
 * caller's, and the answer is an index into it, good only while the table stays as it was passed.
 */
#include "transport/p2phalfopenadmission.h"

#include <algorithm>

namespace {
// The hash spares most text comparisons; the text still decides, since two hosts may share a hash.
bool sameHost(const P2PHalfOpenAdmission::Place& place, uint64_t hostKey, const std::string& host)
{
    return place.hostKey == hostKey && place.host == host;
}

// The hold ends sharply: with spoke 100 and hold 10 a place talks at 109 and no longer at 110.
bool talking(const P2PHalfOpenAdmission::Place& place, apr_time_t now, apr_time_t hold)
{
    return place.spoke != 0 && now - place.spoke < hold;
}

// Takes the oldest of the indexes out of them.
size_t takeOldest(const std::vector<P2PHalfOpenAdmission::Place>& places, std::vector<size_t>& indexes)
{
    // Needs at least one index. Of places equally old, the one met first is taken.
    size_t oldest = 0;
    for (size_t at = 1; at < indexes.size(); ++at)
        if (places[indexes[at]].since < places[indexes[oldest]].since)
            oldest = at;
    const size_t taken = indexes[oldest];
    // The last index fills the gap, so the rest lose their order; the next call scans them all
    // again.
    indexes[oldest] = indexes.back();
    indexes.pop_back();
    return taken;
}
}

uint64_t P2PHalfOpenAdmission::KeyOf(const std::string& host)
{
    return std::hash<std::string>()(host);
}

P2PHalfOpenAdmission::Verdict P2PHalfOpenAdmission::Room(const std::vector<Place>& places, const std::string& host,
                                                         const Limits& limits)
{
    const uint64_t hostKey = KeyOf(host);
    const size_t fromHost = static_cast<size_t>(std::count_if(
        places.begin(), places.end(), [&](const Place& place) { return sameHost(place, hostKey, host); }));
    // Both counts are taken before the newcomer, hence the strict tests: with perAddress 8, the
    // eighth connection fits and the ninth does not. displaced is kNone either way, so only
    // admitted tells the two apart.
    return Verdict{fromHost < limits.perAddress && places.size() < limits.total, kNone, fromHost};
}

P2PHalfOpenAdmission::Verdict P2PHalfOpenAdmission::Admit(std::vector<Place>& places, const std::string& host,
                                                          apr_time_t now, const Limits& limits, const Peek& peek)
{
    const Verdict room = Room(places, host, limits);
    if (room.admitted)
        return room;
    const size_t fromHost = room.fromHost;
    const uint64_t hostKey = KeyOf(host);
    // One that is gone already would only take the place of one that is not.
    if (peek(kNone) == Unread::End)
        return Verdict{false, kNone, fromHost};
    std::vector<size_t> candidates;
    const Rule rule = _Candidates(places, hostKey, host, fromHost, limits, candidates);
    const size_t chosen = _Choose(places, candidates, rule, now, limits.hold, peek);
    return Verdict{chosen != kNone, chosen, fromHost};
}

P2PHalfOpenAdmission::Rule P2PHalfOpenAdmission::_Candidates(const std::vector<Place>& places, uint64_t hostKey,
                                                             const std::string& host, size_t fromHost,
                                                             const Limits& limits, std::vector<size_t>& candidates)
{
    // Tested before the total, so an address at its own bound can take only from itself, even when
    // the table is full too.
    if (fromHost >= limits.perAddress) {
        for (size_t at = 0; at < places.size(); ++at)
            if (sameHost(places[at], hostKey, host))
                candidates.push_back(at);
        return Rule::OwnQuiet;
    }
    // By address: each address's places in a run; the runs of the most.
    std::vector<size_t> order(places.size());
    for (size_t at = 0; at < order.size(); ++at)
        order[at] = at;
    // Sorting by hash and then by text puts equal hosts side by side, even where different hosts
    // share a hash.
    std::sort(order.begin(), order.end(), [&places](size_t a, size_t b) {
        if (places[a].hostKey != places[b].hostKey)
            return places[a].hostKey < places[b].hostKey;
        return places[a].host < places[b].host;
    });
    // With two places of A, one of B and two of C, most ends as 2 and the candidates are those of
    // A and C. A newcomer from B (1 < 2) gets MostAny, one from A gets MostQuiet.
    size_t most = 0;
    for (size_t run = 0; run < order.size();) {
        size_t end = run + 1;
        while (end < order.size() && sameHost(places[order[end]], places[order[run]].hostKey, places[order[run]].host))
            ++end;
        // A longer run throws out the shorter ones gathered so far; the next test then adds it, as
        // it does runs of equal length.
        if (end - run > most) {
            most = end - run;
            candidates.clear();
        }
        if (end - run == most)
            candidates.insert(candidates.end(), order.begin() + static_cast<long>(run),
                              order.begin() + static_cast<long>(end));
        run = end;
    }
    return fromHost < most ? Rule::MostAny : Rule::MostQuiet;
}

size_t P2PHalfOpenAdmission::_Choose(std::vector<Place>& places, std::vector<size_t>& candidates, Rule rule,
                                     apr_time_t now, apr_time_t hold, const Peek& peek)
{
    std::vector<size_t> talkers;
    std::vector<size_t> quiet;
    for (size_t at : candidates)
        (talking(places[at], now, hold) ? talkers : quiet).push_back(at);
    // The quiet ones, oldest first, as their far ends tell: one gone is
    // taken at once, else the oldest still quiet of the first few looked at
    // (a genuine peer's, just accepted, may not have spoken yet); bytes
    // waiting, it talks after all.
    size_t stillQuiet = kNone;
    // Looking goes on past kLooks only while each place looked at had bytes waiting. Each turn
    // takes one index out of quiet, so the loop ends.
    for (size_t looked = 0; !quiet.empty() && (looked < kLooks || stillQuiet == kNone); ++looked) {
        const size_t at = takeOldest(places, quiet);
        const Unread unread = peek(at);
        if (unread == Unread::End)
            return at;
        // Places come oldest first, so the first silent one is kept; later looks only search for
        // one that has ended.
        if (unread == Unread::Nothing && stillQuiet == kNone)
            stillQuiet = at;
        if (unread == Unread::Bytes) {
            // Noted in the caller's table, so that later calls within the hold count it as talking
            // without a peek.
            places[at].spoke = now;
            talkers.push_back(at);
        }
    }
    if (stillQuiet != kNone)
        return stillQuiet;
    // Only a newcomer from an address with fewer places may push out a talking one; otherwise it
    // is refused.
    if (rule != Rule::MostAny || talkers.empty())
        return kNone;
    return takeOldest(places, talkers);
}
