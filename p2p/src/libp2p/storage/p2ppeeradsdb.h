#pragma once
#include "base/tmemorycounter.h"
#include "core/p2ppeerid.h"
#include "core/p2puserid.h"
#include "database/tdatabase_table.h"
#include "storage/p2ppeeradstable.h"
#include "storage/p2puserlocatortable.h"
#include "storage/p2userleaderlocatortable.h"

#include <atomic>
#include <cstdint>
#include <list>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>

class P2PPeerAd;

// The rendezvous service's store of advertisements, in the database named by
// the local peer id: each ad's row, its user locations and its leader
// entries, read by user through the view "P2PPeerAdsView". Construction
// makes the missing tables, indexes and view. Operations that touch several
// tables are not atomic.
class P2PPeerAdsDb : public TDatabase::Table
{
public:
    P2PPeerAdsDb(TDatabaseMgr* dbMgr, const std::string& dbName);

    bool exists() override;
    void create() override;

    // Stores the ad's row, user locations and leader entries. An ad older
    // than the stored one of its peer changes nothing and answers true. False
    // when the row or a location could not be stored, or for an ad without
    // peer id.
    bool AddPeerAd(const std::shared_ptr<P2PPeerAd>& peerAd);
    // With its leader-of ids and no user ids; without relay settings when
    // noRelayData.
    bool FindPeerAd(const P2PPeerId& peerId, std::shared_ptr<P2PPeerAd>& peerAd, bool noRelayData);
    // Appends one ad per peer serving the user, each with that user id and
    // the location's expiry.
    bool FindPeerAdsOfUser(const P2PUserId& userId, std::list<std::shared_ptr<P2PPeerAd>>& peerAds);
    // The latest expiry of the user's locations at the peer among the ads
    // FindPeerAdsOfUser finds; false when it finds none there, or fails. The
    // ads read for a user answer again until any store of the process next
    // writes (every received message that names its user asks).
    bool FindLocationExpiry(const P2PUserId& userId, const P2PPeerId& peerId, int64_t& expiry);
    bool FindRelayServerAds(std::list<std::shared_ptr<P2PPeerAd>>& peerAds);
    bool DeletePeerAd(const P2PPeerId& peerId);
    // Deletes the ads of the peers relayed through that peer.
    bool DeleteRelayClientAds(const P2PPeerId& relayPeerId);
    bool FindLeaderPeerIds(const P2PUserId& userId, std::set<P2PPeerId>& leaders);
    bool DeleteExpired();
    bool DeleteExpired(int64_t nowSeconds);

    // SQLite's code of the CREATE VIEW statement.
    int _createView(const std::string& select);

private:
    // Counts a write once it is done, however it ends: the writes of every
    // store count in one number, so a store's kept reads go stale with a
    // write through another one on the same tables.
    class Write
    {
    public:
        ~Write();
    };
    struct Locations
    {
        uint64_t writes;                        // the count they were read at
        std::map<P2PPeerId, int64_t> expiries;  // the latest of each peer
    };
    // The kept reads stop at this many users; then they start again.
    static const size_t kKeptUsers = 256;

    // Adds the leadees stored for the ad's peer to its leader-of ids.
    bool FillLeaderOf(const std::shared_ptr<P2PPeerAd>& peerAd);
    static std::atomic<uint64_t>& Writes();

    TMemoryCounter _counter;
    P2PPeerAdsTable _peerAds;
    P2PUserLocatorTable _userLocations;
    P2UserLeaderLocatorTable _leaders;
    std::mutex _keptMutex;
    std::map<P2PUserId, Locations> _kept;  // under _keptMutex
};
