#pragma once
#include "base/tmemorycounter.h"
#include "core/p2ppeerid.h"
#include "core/p2puserid.h"
#include "database/tdatabase_table.h"
#include "storage/p2ppeeradstable.h"
#include "storage/p2puserlocatortable.h"
#include "storage/p2userleaderlocatortable.h"

#include <list>
#include <memory>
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
    // Adds the leadees stored for the ad's peer to its leader-of ids.
    bool FillLeaderOf(const std::shared_ptr<P2PPeerAd>& peerAd);

    TMemoryCounter _counter;
    P2PPeerAdsTable _peerAds;
    P2PUserLocatorTable _userLocations;
    P2UserLeaderLocatorTable _leaders;
};
