#pragma once
#include "core/p2ppeerid.h"
#include "storage/p2pstoragetable.h"

#include <cstdint>
#include <list>
#include <memory>
#include <string>

class P2PPeerAd;

// "P2PPeerAds": one row per advertised peer, keyed by PeerAdId, to which the
// user locations point. Writers hold the table's lock; selects run without
// it (the database instance serialises statements).
class P2PPeerAdsTable : public P2PStorageTable
{
public:
    // What a lookup by peer id found.
    enum class Lookup { Found, Absent, Failed };

    // Creates the table and its index when missing.
    P2PPeerAdsTable(TDatabaseMgr* dbMgr, const std::string& dbName);

    void create() override;

    // Inserts the ad, or rewrites its row keeping its PeerAdId when the ad
    // expires later than the stored one. superseded: the stored row expires
    // later and was kept. False, with nothing written, when the stored row
    // could not be looked up or written.
    bool AddOrUpdate(const std::shared_ptr<P2PPeerAd>& peerAd, int64_t& peerAdId, bool& superseded);
    // Insert with replace: a row the peer already has gives way to the ad
    // under a new PeerAdId, which is answered.
    bool Insert(const std::shared_ptr<P2PPeerAd>& peerAd, int64_t& peerAdId);
    // The stored ad without user ids; without relay settings when noRelayData.
    bool FindByPeerId(const P2PPeerId& peerId, std::shared_ptr<P2PPeerAd>& peerAd, bool noRelayData);
    Lookup Find(const P2PPeerId& peerId, std::shared_ptr<P2PPeerAd>& peerAd, bool noRelayData);
    // Append ads without relay settings.
    bool FindRelayServers(std::list<std::shared_ptr<P2PPeerAd>>& peerAds);
    bool FindByRelayPeerId(const P2PPeerId& relayPeerId, std::list<std::shared_ptr<P2PPeerAd>>& peerAds);
    bool DeleteByPeerId(const P2PPeerId& peerId, int64_t& peerAdId);
    // Deletes rows expired before now (seconds on the corrected clock).
    bool DeleteExpired();
    bool DeleteExpired(int64_t nowSeconds);
    bool GetPeerAdId(const P2PPeerId& peerId, int64_t& peerAdId);

    // The ad of the six columns PeerId, IP, Port, RelayPeerId, RelayServer,
    // Expiry of the current row, starting at column first.
    static std::shared_ptr<P2PPeerAd> AdFromRow(TDatabase::ResultSet& row, int first, bool relayData);
    static const char* const kAdColumns;

private:
    bool FindAll(const std::string& condition, std::list<std::shared_ptr<P2PPeerAd>>& peerAds);
};
