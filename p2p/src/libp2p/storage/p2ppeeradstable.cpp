/*
 * Translates peer ads to and from rows of a table that holds one row per peer. AddOrUpdate is the
 * central path: it looks the peer up, then inserts, keeps the stored row or rewrites it in place,
 * so that the PeerAdId used by the user locations survives an update. Writers hold the lock from
 * lookup to write, which keeps two of them from acting on the same outdated lookup. AddOrUpdate
 * calls Insert with the lock already held, so the lock must let the same thread take it twice.
 */
#include "storage/p2ppeeradstable.h"

#include "base/tlockguard.h"
#include "base/ttimestamp.h"
#include "database/tdatabase_resultset.h"
#include "log/tassert.h"
#include "services/p2ppeerad.h"


// AdFromRow reads these by position, and the view columns used by P2PPeerAdsDb repeat the same
// order from their third column on. A change of order has to be made in all of these places.
const char* const P2PPeerAdsTable::kAdColumns = "PeerId,IP,Port,RelayPeerId,RelayServer,Expiry";

namespace {
TDatabase::Condition peerIdCondition(const P2PPeerId& peerId)
{
    return TDatabase::Condition("PeerId", TDatabase::EQUAL, peerId.ToString());
}
}

P2PPeerAdsTable::P2PPeerAdsTable(TDatabaseMgr* dbMgr, const std::string& dbName)
    : P2PStorageTable(dbMgr, dbName, "P2PPeerAds", "P2PPeerAdsTable", "P2PPeerAdsTableMutex")
{
    createIfMissing();
}

void P2PPeerAdsTable::create()
{
    // UNIQUE on PeerId is what makes an insert-or-replace displace the peer's old row.
    // AUTOINCREMENT keeps SQLite from reusing a deleted row's key, so locations left under an old
    // key cannot attach to a later ad.
    createRaw("PeerAdId INTEGER  PRIMARY KEY  AUTOINCREMENT ,PeerId TEXT  UNIQUE ,IP TEXT ,Port INTEGER ,"
              "RelayPeerId TEXT ,RelayServer INTEGER ,Expiry INTEGER ");
    createIndex("PeerIdIndex", "PeerId");
}

std::shared_ptr<P2PPeerAd> P2PPeerAdsTable::AdFromRow(TDatabase::ResultSet& row, int first, bool relayData)
{
    auto peerAd = std::make_shared<P2PPeerAd>();
    peerAd->SetPeerId(P2PPeerId(row.getString(first)));
    peerAd->SetHostname(Hostname(row.getString(first + 1)));
    peerAd->SetPort(Port(static_cast<uint32_t>(Number(row.getEntry(first + 2)))));
    const std::string relay = row.getString(first + 3);
    // An empty relay id means no relay: AddOrUpdate stores empty text when an ad has no relay
    // settings.
    if (relayData && !relay.empty())
        peerAd->SetRelaySettings(P2PPeerId(relay));
    peerAd->SetIsRelay(Number(row.getEntry(first + 4)) != 0);
    peerAd->SetExpiry(Number(row.getEntry(first + 5)));
    return peerAd;
}

// The caller's ad is replaced only on Found. Absent and Failed are kept apart because AddOrUpdate
// may insert after the first but not after the second.
P2PPeerAdsTable::Lookup P2PPeerAdsTable::Find(const P2PPeerId& peerId, std::shared_ptr<P2PPeerAd>& peerAd,
                                              bool noRelayData)
{
    const std::string condition = peerIdCondition(peerId).text();
    TDatabase::ResultSet result(driverConfig());
    if (selectWhere(result, kAdColumns, condition) != 0) {
        LOG4CXX_ERROR(_logger, "Unable to retrieve data from database, WHERE " << condition);
        return Lookup::Failed;
    }
    const int rows = result.rowCount();
    if (rows == 0)
        return Lookup::Absent;
    TASSERT(_logger, rows == 1);
    peerAd = AdFromRow(result, 0, !noRelayData);
    return Lookup::Found;
}

bool P2PPeerAdsTable::FindByPeerId(const P2PPeerId& peerId, std::shared_ptr<P2PPeerAd>& peerAd, bool noRelayData)
{
    return Find(peerId, peerAd, noRelayData) == Lookup::Found;
}

// The ad must not be null, as it is used unchecked; P2PPeerAdsDb::AddPeerAd tests it beforehand.
// Whenever the answer is true, peerAdId holds the key of the peer's row, whether that row was
// inserted, rewritten or kept.
bool P2PPeerAdsTable::AddOrUpdate(const std::shared_ptr<P2PPeerAd>& peerAd, int64_t& peerAdId, bool& superseded)
{
    TLockGuard hold(_lock);
    superseded = false;
    const P2PPeerId peerId = peerAd->GetPeerId();
    std::shared_ptr<P2PPeerAd> stored;
    switch (Find(peerId, stored, false)) {
    case Lookup::Failed:
        // Whether a row exists is unknown: an insert could give the peer a
        // second key and leave its user locations behind.
        return false;
    case Lookup::Absent:
        return Insert(peerAd, peerAdId);
    case Lookup::Found:
        break;
    }
    // The key is fetched before the expiries are compared, since the caller files user locations
    // under it even when the row itself stays unchanged.
    if (!GetPeerAdId(peerId, peerAdId)) {
        LOG4CXX_WARN(_logger, "Unable to get primary key for peer ad with PID " << peerId.ToString());
        return false;
    }
    // With a stored expiry of 500, an ad of 400 is superseded, one of 500 leaves the row alone
    // without counting as superseded, and one of 600 goes on to the update.
    if (peerAd->GetExpiry() <= stored->GetExpiry()) {
        LOG4CXX_DEBUG(_logger, "Requested PeerAd update canceled as newer ad already exists in the database");
        superseded = peerAd->GetExpiry() < stored->GetExpiry();
        return true;
    }
    std::shared_ptr<P2PPeerAd::P2PRelaySettings> relay = peerAd->GetRelaySettings();
    std::string set;
    TDatabase::assignment(set, "PeerId", TDatabase::quote(peerId.ToString()));
    TDatabase::assignment(set, "IP", TDatabase::quote(peerAd->GetHostname().ToString()));
    TDatabase::assignment(set, "Port", TDatabase::formatInt(peerAd->GetPort().GetNumber()));
    // The column is written even without a relay; left out, a peer that no longer uses one would
    // keep its former relay's id.
    TDatabase::assignment(set, "RelayPeerId", TDatabase::quote(relay ? relay->GetPeerId().ToString() : ""));
    TDatabase::assignment(set, "RelayServer", TDatabase::formatInt(peerAd->IsRelay() ? 1 : 0));
    TDatabase::assignment(set, "Expiry", TDatabase::formatInt(peerAd->GetExpiry()));
    // Updating by key rather than replacing the row is what keeps existing user locations joined
    // to the ad.
    if (update(TDatabase::Condition("PeerAdId", TDatabase::EQUAL, peerAdId).text(), set) != 0) {
        LOG4CXX_ERROR(_logger, "Unable to update peer ad for PID " << peerId.ToString());
        return false;
    }
    return true;
}

bool P2PPeerAdsTable::Insert(const std::shared_ptr<P2PPeerAd>& peerAd, int64_t& peerAdId)
{
    TLockGuard hold(_lock);
    TDatabase::StringList columns;
    TDatabase::StringList values;
    columns.add("PeerId");
    values.addQuoted(peerAd->GetPeerId().ToString());
    columns.add("IP");
    values.addQuoted(peerAd->GetHostname().ToString());
    columns.add("Port");
    values.addInt(peerAd->GetPort().GetNumber());
    // Without relay settings the column is left out and stays NULL in the new row.
    if (std::shared_ptr<P2PPeerAd::P2PRelaySettings> relay = peerAd->GetRelaySettings()) {
        columns.add("RelayPeerId");
        values.addQuoted(relay->GetPeerId().ToString());
    }
    columns.add("RelayServer");
    values.addInt(peerAd->IsRelay() ? 1 : 0);
    columns.add("Expiry");
    values.addInt(peerAd->GetExpiry());
    // Replacing deletes the peer's former row, so locations filed under its old key no longer join
    // to an ad. AddOrUpdate avoids this by coming here only when no row was found.
    if (insertOrReplace(columns.join(), values.join()) != 0)
        return false;
    // The new key is read back by peer id while the lock is still held, so no other writer of this
    // object can replace the row in between.
    return GetPeerAdId(peerAd->GetPeerId(), peerAdId);
}

bool P2PPeerAdsTable::FindAll(const std::string& condition, std::list<std::shared_ptr<P2PPeerAd>>& peerAds)
{
    return SelectEach(*this, _logger, kAdColumns, condition,
                      [&](TDatabase::ResultSet& row) { peerAds.push_back(AdFromRow(row, 0, false)); });
}

bool P2PPeerAdsTable::FindRelayServers(std::list<std::shared_ptr<P2PPeerAd>>& peerAds)
{
    return FindAll(TDatabase::Condition("RelayServer", TDatabase::EQUAL, 1).text(), peerAds);
}

bool P2PPeerAdsTable::FindByRelayPeerId(const P2PPeerId& relayPeerId, std::list<std::shared_ptr<P2PPeerAd>>& peerAds)
{
    return FindAll(TDatabase::Condition("RelayPeerId", TDatabase::EQUAL, relayPeerId.ToString()).text(), peerAds);
}

// Leaves peerAdId unchanged when it answers false, which covers both a failed query and a peer
// without a row.
bool P2PPeerAdsTable::GetPeerAdId(const P2PPeerId& peerId, int64_t& peerAdId)
{
    const std::string condition = peerIdCondition(peerId).text();
    TDatabase::ResultSet result(driverConfig());
    if (selectWhere(result, "PeerAdId", condition) != 0) {
        LOG4CXX_ERROR(_logger, "Unable to retrieve data from database, WHERE " << condition);
        return false;
    }
    if (result.rowCount() == 0 || !result.getEntry(0))
        return false;
    peerAdId = Number(result.getEntry(0));
    return true;
}

bool P2PPeerAdsTable::DeleteByPeerId(const P2PPeerId& peerId, int64_t& peerAdId)
{
    TLockGuard hold(_lock);
    // The key has to be read before the row goes, as the caller needs it to find the ad's user
    // locations. It is set even if the deletion then fails.
    if (!GetPeerAdId(peerId, peerAdId)) {
        LOG4CXX_WARN(_logger, "Unable to find peer ad for PID " << peerId.ToString());
        return false;
    }
    return DeleteLogged(peerIdCondition(peerId).text(), "Unable to delete data from database, WHERE ");
}

bool P2PPeerAdsTable::DeleteExpired()
{
    return DeleteExpired(TTimestamp::correctedNow().getSeconds());
}

bool P2PPeerAdsTable::DeleteExpired(int64_t nowSeconds)
{
    TLockGuard hold(_lock);
    // The comparison is strict: at 1000 a row expiring at 999 is deleted and one expiring at 1000
    // stays.
    return DeleteLogged(TDatabase::Condition("Expiry", TDatabase::LESS, nowSeconds).text(),
                  "Unable to delete expired ads from database, WHERE ");
}
