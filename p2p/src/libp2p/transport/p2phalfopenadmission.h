#pragma once
#include <apr_time.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

class TCPConection;
class TCPSocket;

// Who keeps a place among the accepted connections still in their welcome
// handshake when a new one comes: at most total places in all and
// perAddress from one address. Past a bound the newcomer takes the place
// of another, which is closed, or is closed itself; a welcome buys nothing
// that a stranger can keep:
// - a place whose far end has gone is taken first (of the oldest few
//   quiet ones looked at); a newcomer whose own far end has gone already
//   takes none;
// - past its own address's bound a newcomer takes only a place of its own
//   address that is not talking (bytes of it read here, or waiting, seen within
//   the hold), the oldest: churn from one address never displaces a
//   connection of that address that is getting through its handshake;
// - with every place taken, a newcomer from an address holding fewer than
//   the address holding the most takes one of that address's places,
//   talking or not (one not talking, the oldest, first); a newcomer from an
//   address holding as many takes only a place not talking of such an
//   address.
// A genuine peer answers within moments, so its connections talk for the
// whole of their handshake; a stranger's welcome that nothing follows stops
// talking once the hold is over.
class P2PHalfOpenAdmission
{
public:
    // What the far end of a connection left unread (as TCPSocket tells it).
    enum class Unread { Nothing, Bytes, End };

    // One row of the table of connections in their handshake: the facts the
    // choice reads, and the connection they are of.
    struct Place
    {
        std::string host;
        uint64_t hostKey = 0;  // KeyOf(host)
        apr_time_t since = 0;  // accepted
        apr_time_t spoke = 0;  // first seen talking; 0: not yet
        const TCPSocket* key = nullptr;  // compared only
        std::weak_ptr<TCPSocket> socket;
        std::weak_ptr<TCPConection> connection;  // once made
        bool made = false;
    };
    struct Limits
    {
        size_t total;
        size_t perAddress;
        apr_time_t hold;  // a place seen talking talks this long
    };
    struct Verdict
    {
        bool admitted;
        // The place the newcomer takes, or kNone when one was free.
        size_t displaced;
        size_t fromHost;  // the places the newcomer's address holds
    };
    static const size_t kNone = static_cast<size_t>(-1);
    // Quiet places looked at for one whose far end has gone, at most.
    static const size_t kLooks = 8;
    // What a place's far end left unread; kNone: the newcomer's. Called only
    // past a bound, for the few places looked at.
    using Peek = std::function<Unread(size_t at)>;

    static uint64_t KeyOf(const std::string& host);
    // Whether the newcomer fits beside the places as they stand (admitted),
    // and how many of them its address holds; nothing is looked at.
    static Verdict Room(const std::vector<Place>& places, const std::string& host, const Limits& limits);
    // places: the live ones, each once; those looked at and found talking
    // have their spoke set.
    static Verdict Admit(std::vector<Place>& places, const std::string& host, apr_time_t now, const Limits& limits,
                         const Peek& peek);

private:
    enum class Rule { OwnQuiet, MostAny, MostQuiet };
    // The rule past a bound, and the places it may take (kept in candidates).
    static Rule _Candidates(const std::vector<Place>& places, uint64_t hostKey, const std::string& host,
                            size_t fromHost, const Limits& limits, std::vector<size_t>& candidates);
    static size_t _Choose(std::vector<Place>& places, std::vector<size_t>& candidates, Rule rule, apr_time_t now,
                          apr_time_t hold, const Peek& peek);
};
