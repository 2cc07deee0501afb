/*
 * Spreads each peer ad over three tables and reads it back by user through a view that joins ads
 * with user locations. A store writes the ad's row first, because the locations are filed under
 * the key that row gets, while leader entries go by peer id. FindLocationExpiry answers from reads
 * kept per user, valid as long as a process-wide write count has not moved. Operations here that
 * change rows therefore hold a Write object, whose destructor raises that count.
 */
#include "storage/p2ppeeradsdb.h"

#include "database/tdatabase_resultset.h"
#include "database/tdatabase_selectlist.h"
#include "database/tdatabaseinstance.h"
#include "services/p2ppeerad.h"

#include "base/ttimestamp.h"

namespace {
const char* const kView = "P2PPeerAdsView";
const char* const kViewColumns = "UserId,ExpiryUser,PeerId,IP,Port,RelayPeerId,RelayServer,ExpiryPeer";
}

// The member tables are constructed before the body runs, so the view over them is made last.
P2PPeerAdsDb::P2PPeerAdsDb(TDatabaseMgr* dbMgr, const std::string& dbName)
    : TDatabase::Table(dbMgr, dbName, kView),
      _counter("P2PPeerAdsDb"),
      _peerAds(dbMgr, dbName),
      _userLocations(dbMgr, dbName),
      _leaders(dbMgr, dbName)
{
    _logger = getLogger("Zorbel.P2P.StorageLayer.P2PPeerAdsDb");
    createIfMissing();
}

// SQLite lists a view in sqlite_master under the type 'view', which is what is looked for here. A
// failed query also answers false.
bool P2PPeerAdsDb::exists()
{
    TDatabase::SelectList list(" sqlite_master ");
    list.addColumn(" name ");
    TDatabase::ResultSet result(driverConfig());
    const TDatabase::Query query(TDatabase::Condition(" name ='P2PPeerAdsView' AND  type ='view'"));
    if (instance()->select(result, list, query) != 0) {
        LOG4CXX_WARN(_logger, "P2PPeerAdsDb::exists Unable to execute select\n");
        return false;
    }
    return result.rowCount() > 0;
}

void P2PPeerAdsDb::create()
{
    const Write write;
    // This is an inner join: a peer serving three users gives three rows, an ad without locations
    // gives none, and a location whose PeerAdId matches no ad stays invisible. The aliases are the
    // names that kViewColumns selects.
    _createView(" SELECT  P2PUserLocatorTable.UserId AS UserId, P2PUserLocatorTable.expiry AS ExpiryUser, "
                "P2PPeerAds.PeerId AS PeerId, P2PPeerAds.IP AS IP, P2PPeerAds.Port AS Port, "
                "P2PPeerAds.RelayPeerId AS RelayPeerId, P2PPeerAds.RelayServer AS RelayServer, "
                "P2PPeerAds.Expiry AS ExpiryPeer FROM P2PPeerAds,P2PUserLocatorTable WHERE  "
                "P2PUserLocatorTable.PeerAdId= P2PPeerAds.PeerAdId");
}

int P2PPeerAdsDb::_createView(const std::string& select)
{
    const std::string statement = "CREATE VIEW " + getName() + " AS " + select + ";";
    int rows = 0;
    const int code = instance()->execute(rows, statement);
    if (code != 0)
        LOG4CXX_ERROR(_logger, "P2PPeerAdsDb::_createView Unable to create view " << getName() << " using "
                                                                                  << statement);
    return code;
}

std::atomic<uint64_t>& P2PPeerAdsDb::Writes()
{
    static std::atomic<uint64_t> writes{0};
    return writes;
}

// Raising the count after the write matters: raised before it, a reader could fetch the old rows
// under the new count and keep them as current. A read that sees a half-done operation is kept at
// most until this runs.
P2PPeerAdsDb::Write::~Write()
{
    ++Writes();
}

bool P2PPeerAdsDb::AddPeerAd(const std::shared_ptr<P2PPeerAd>& peerAd)
{
    const Write write;
    if (!peerAd || peerAd->GetPeerId().IsUnknownId()) {
        LOG4CXX_WARN(_logger, "Provided with invalid peer ad");
        return false;
    }
    int64_t peerAdId = 0;
    bool superseded = false;
    if (!_peerAds.AddOrUpdate(peerAd, peerAdId, superseded))
        return false;
    // An older ad of the peer speaks for nobody any more: the newer one's
    // locations and leader entries stay as they are.
    if (superseded)
        return true;
    // An ad with the same expiry as the stored one also gets here, so its locations and leader
    // entries are written again although its row was left alone.
    bool stored = true;
    std::set<P2PUserId> ids;
    peerAd->GetUserIds(ids);
    // The call stands before "&& stored" so that one failed location does not keep the remaining
    // ones from being written.
    for (const P2PUserId& userId : ids)
        stored = _userLocations.AddOrUpdate(peerAdId, userId, peerAd->GetExpiry()) && stored;
    // The set is reused, so it is emptied lest the served users be taken for leadees.
    ids.clear();
    peerAd->GetLeaderOf(ids);
    // An ad that names no leadees removes those stored for the peer earlier. The outcome of either
    // call does not enter the answer.
    if (!ids.empty())
        _leaders.SetLeadees(peerAd->GetPeerId(), ids, peerAd->GetExpiry());
    else
        _leaders.DeleteLeadees(peerAd->GetPeerId());
    return stored;
}

bool P2PPeerAdsDb::FillLeaderOf(const std::shared_ptr<P2PPeerAd>& peerAd)
{
    if (!peerAd || peerAd->GetPeerId().IsUnknownId()) {
        LOG4CXX_WARN(_logger, "Provided with invalid peer ad");
        return false;
    }
    std::set<P2PUserId> leadees;
    _leaders.GetLeadees(peerAd->GetPeerId(), leadees);
    for (const P2PUserId& leadee : leadees)
        peerAd->AddLeaderOf(leadee);
    return true;
}

bool P2PPeerAdsDb::FindPeerAd(const P2PPeerId& peerId, std::shared_ptr<P2PPeerAd>& peerAd, bool noRelayData)
{
    // The local pointer leaves the caller's ad untouched when the lookup fails.
    std::shared_ptr<P2PPeerAd> found;
    if (!_peerAds.FindByPeerId(peerId, found, noRelayData))
        return false;
    peerAd = found;
    return FillLeaderOf(peerAd);
}

bool P2PPeerAdsDb::FindPeerAdsOfUser(const P2PUserId& userId, std::list<std::shared_ptr<P2PPeerAd>>& peerAds)
{
    const std::string condition = TDatabase::Condition("UserId", TDatabase::EQUAL, userId.ToString()).text();
    return P2PStorageTable::SelectEach(*this, _logger, kViewColumns, condition, [&](TDatabase::ResultSet& row) {
        // The ad's six columns start at 2 in kViewColumns, after UserId and ExpiryUser.
        std::shared_ptr<P2PPeerAd> peerAd = P2PPeerAdsTable::AdFromRow(row, 2, true);
        const int64_t expiryUser = P2PStorageTable::Number(row.getEntry(1));
        if (peerAd->GetExpiry() < expiryUser)
            LOG4CXX_WARN(_logger, "Expiry date on peer ad is less than expiry date on user ad UID:"
                                      << userId.ToString() << " PID:" << peerAd->GetPeerId().ToString());
        // The location's expiry replaces the ad's own: with an ad expiring at 900 and the location
        // at 600, the caller sees 600.
        peerAd->SetExpiry(expiryUser);
        peerAd->AddUserId(P2PUserId(row.getString(0)));
        FillLeaderOf(peerAd);
        peerAds.push_back(peerAd);
    });
}

// The mutex is released while the database is read, so a slow select does not hold up callers
// whose user is already kept. Two threads may then read the same user at once, which costs a query
// but gives no wrong answer. The expiry is set only when true is returned.
bool P2PPeerAdsDb::FindLocationExpiry(const P2PUserId& userId, const P2PPeerId& peerId, int64_t& expiry)
{
    const auto answer = [&](const Locations& locations) {
        const auto found = locations.expiries.find(peerId);
        if (found == locations.expiries.end())
            return false;
        expiry = found->second;
        return true;
    };
    uint64_t writes;
    {
        std::lock_guard<std::mutex> lock(_keptMutex);
        // Counted before the read: a write during it leaves the read unkept.
        writes = Writes().load();
        const auto kept = _kept.find(userId);
        // A user found at no peer is kept too, with an empty map, so asking again needs no query.
        if (kept != _kept.end() && kept->second.writes == writes)
            return answer(kept->second);
    }
    std::list<std::shared_ptr<P2PPeerAd>> peerAds;
    if (!FindPeerAdsOfUser(userId, peerAds))
        return false;
    Locations read{writes, {}};
    for (const std::shared_ptr<P2PPeerAd>& peerAd : peerAds) {
        const auto placed = read.expiries.emplace(peerAd->GetPeerId(), peerAd->GetExpiry());
        // With two ads of one peer expiring at 300 and 500, 500 is kept whichever comes first.
        if (!placed.second && placed.first->second < peerAd->GetExpiry())
            placed.first->second = peerAd->GetExpiry();
    }
    // The answer must be taken before the map is moved into _kept below.
    const bool located = answer(read);
    std::lock_guard<std::mutex> lock(_keptMutex);
    // The count only grows, so a read overtaken by a write could never match again and is not
    // worth keeping.
    if (Writes().load() == writes) {
        // Stale entries are not removed one by one; they stay until the same user is read again or
        // this limit empties the map.
        if (_kept.size() >= kKeptUsers)
            _kept.clear();
        _kept[userId] = std::move(read);
    }
    return located;
}

bool P2PPeerAdsDb::FindRelayServerAds(std::list<std::shared_ptr<P2PPeerAd>>& peerAds)
{
    return _peerAds.FindRelayServers(peerAds);
}

bool P2PPeerAdsDb::DeletePeerAd(const P2PPeerId& peerId)
{
    const Write write;
    int64_t peerAdId = 0;
    if (!_peerAds.DeleteByPeerId(peerId, peerAdId))
        return false;
    // Both deletions run before their results are combined, so a failure in one does not skip the
    // other. The locations need the key that DeleteByPeerId fetched before removing the row.
    const bool locations = _userLocations.DeleteByPeerAdId(peerAdId);
    const bool leaders = _leaders.DeleteLeadees(peerId);
    return locations && leaders;
}

bool P2PPeerAdsDb::DeleteRelayClientAds(const P2PPeerId& relayPeerId)
{
    const Write write;
    std::list<std::shared_ptr<P2PPeerAd>> clients;
    if (!_peerAds.FindByRelayPeerId(relayPeerId, clients))
        return false;
    // The clients were collected beforehand, so deleting does not disturb a running select. Each
    // call counts a write of its own and the outer Write adds one more, which is harmless since
    // only a change of the count matters. A client that could not be deleted is logged and the
    // rest go on.
    for (const std::shared_ptr<P2PPeerAd>& client : clients)
        if (!DeletePeerAd(client->GetPeerId()))
            LOG4CXX_WARN(_logger, "Unable to delete peer ad for PID: " << client->GetPeerId().ToString());
    return true;
}

bool P2PPeerAdsDb::FindLeaderPeerIds(const P2PUserId& userId, std::set<P2PPeerId>& leaders)
{
    return _leaders.GetLeaders(userId, leaders);
}

bool P2PPeerAdsDb::DeleteExpired()
{
    return DeleteExpired(TTimestamp::correctedNow().getSeconds());
}

bool P2PPeerAdsDb::DeleteExpired(int64_t nowSeconds)
{
    const Write write;
    // One time serves all three tables, so they are cut at the same moment. The chain stops at the
    // first failure, leaving the later tables' expired rows for another call.
    return _peerAds.DeleteExpired(nowSeconds) && _userLocations.DeleteExpired(nowSeconds) &&
           _leaders.DeleteExpired(nowSeconds);
}
