#pragma once
#include "base/tmemorycounter.h"
#include "core/hostname.h"
#include "core/p2ppeerid.h"
#include "core/p2puserid.h"
#include "core/port.h"
#include "core/tset.h"

#include <cstdint>
#include <memory>
#include <set>

// Where one peer can be reached and for whom it speaks: its peer id, the
// users it serves and those whose groups it leads, its address, the relay it
// uses and whether it is a relay, until an expiry in seconds on the corrected
// clock. Not locked beyond its two id sets: it is changed by one owner and
// handed on as clones.
class P2PPeerAd
{
public:
    // The relay an advertisement names; equal when the relays' peer ids are.
    class P2PRelaySettings
    {
    public:
        explicit P2PRelaySettings(const P2PPeerId& peerId) : _counter("P2PRelaySettings"), _peerId(peerId) {}
        P2PPeerId GetPeerId() const { return _peerId; }
        bool operator==(const P2PRelaySettings& other) const { return _peerId == other._peerId; }
        std::shared_ptr<P2PRelaySettings> Clone() const { return std::make_shared<P2PRelaySettings>(_peerId); }

    private:
        TMemoryCounter _counter;
        P2PPeerId _peerId;
    };

    P2PPeerAd();
    P2PPeerAd(const P2PPeerAd&) = delete;
    P2PPeerAd& operator=(const P2PPeerAd&) = delete;

    P2PPeerId GetPeerId() const { return _peerId; }
    bool HasPeerId(const P2PPeerId& peerId) const { return _peerId == peerId; }
    void SetPeerId(const P2PPeerId& peerId) { _peerId = peerId; }
    Hostname GetHostname() const { return _hostname; }
    void SetHostname(const Hostname& hostname) { _hostname = hostname; }
    Port GetPort() const { return _port; }
    void SetPort(const Port& port) { _port = port; }
    int64_t GetExpiry() const { return _expiry; }
    void SetExpiry(int64_t seconds) { _expiry = seconds; }

    // An unknown id is ignored; the set is made at the first insertion.
    void AddUserId(const P2PUserId& userId);
    void RemoveUserId(const P2PUserId& userId);
    bool HasUserId(const P2PUserId& userId) const;
    // Replaces userIds; leaves it alone when the set was never made.
    void GetUserIds(std::set<P2PUserId>& userIds) const;
    bool HasNoUserIds() const;
    // Empties the set; a set that was made stays, so a clone keeps it.
    void ClearUserIds();

    void AddLeaderOf(const P2PUserId& userId);
    void RemoveLeaderOf(const P2PUserId& userId);
    bool IsLeaderOf(const P2PUserId& userId) const;
    void GetLeaderOf(std::set<P2PUserId>& userIds) const;

    // Empty when it names no relay.
    std::shared_ptr<P2PRelaySettings> GetRelaySettings() const { return _relaySettings; }
    bool HasRelaySettings() const { return _relaySettings != nullptr; }
    // Keeps a copy.
    void SetRelaySettings(const std::shared_ptr<P2PRelaySettings>& settings);
    // New settings naming that relay.
    void SetRelaySettings(const P2PPeerId& relayPeerId);
    void ClearRelaySettings() { _relaySettings.reset(); }
    bool IsRelay() const { return _isRelay; }
    void SetIsRelay(bool isRelay) { _isRelay = isRelay; }

    // While the corrected time in seconds is below the expiry.
    bool IsValid() const;
    // A deep copy: the id sets and the relay settings are its own.
    std::shared_ptr<P2PPeerAd> Clone() const;

private:
    using IdSet = TSet<P2PUserId>;
    static void Add(std::shared_ptr<IdSet>& set, const P2PUserId& userId);
    static std::shared_ptr<IdSet> Copy(const std::shared_ptr<IdSet>& set);

    TMemoryCounter _counter;
    std::shared_ptr<IdSet> _userIds;
    std::shared_ptr<IdSet> _leaderOf;
    P2PPeerId _peerId;
    Hostname _hostname;
    Port _port;
    std::shared_ptr<P2PRelaySettings> _relaySettings;
    bool _isRelay = false;
    int64_t _expiry = 0;
};
