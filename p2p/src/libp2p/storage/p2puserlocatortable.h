#pragma once
#include "core/p2puserid.h"
#include "storage/p2pstoragetable.h"

#include <cstdint>
#include <list>
#include <string>

// "P2PUserLocatorTable": one row per user an advertised peer serves (a user
// location), pointing at the ad's PeerAdId, with its own expiry. Every
// operation holds the table's lock.
class P2PUserLocatorTable : public P2PStorageTable
{
public:
    // Creates the table and its index when missing.
    P2PUserLocatorTable(TDatabaseMgr* dbMgr, const std::string& dbName);

    void create() override;

    // Inserts the location or raises its expiry; never lowers it. False when
    // the stored location could not be looked up or written.
    bool AddOrUpdate(int64_t peerAdId, const P2PUserId& userId, int64_t expiry);
    bool Insert(int64_t peerAdId, const P2PUserId& userId, int64_t expiry);
    bool GetExpiry(int64_t peerAdId, const P2PUserId& userId, int64_t& expiry);
    // Appends the PeerAdIds of the user's locations.
    bool FindPeerAdIds(const P2PUserId& userId, std::list<int64_t>& peerAdIds);
    bool Delete(const P2PUserId& userId, int64_t peerAdId);
    bool DeleteUser(const P2PUserId& userId);
    bool DeleteByPeerAdId(int64_t peerAdId);
    // Deletes locations expired before now (seconds on the corrected clock).
    bool DeleteExpired();
    bool DeleteExpired(int64_t nowSeconds);

private:
    enum class Lookup { Found, Absent, Failed };
    Lookup FindExpiry(int64_t peerAdId, const P2PUserId& userId, int64_t& expiry);
};
